/*
 * Reads a manifest this tool wrote earlier, as CSV or JSON Lines, and gathers into EarlierRecords
 * what a resumed run needs. readEarlierRecords reads one record at a time: through readCsvRecord
 * for CSV, which joins the lines a quoted field spans, or through a plain line reader for JSON. It
 * drops a trailing CR from each record. For CSV the first record must be one of the two known
 * headers, and each later row is looked up by column name; for JSON, FlatJsonReader parses each
 * line, which must hold every column of the first header. Both forms hand a lookup function to
 * take, which fills the records in file order, so a later record overwrites an earlier one.
 */
#include "ManifestReader.h"
#include "setup/Failure.h"
#include "outputs/ManifestColumns.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

namespace reelsmear::render
{
namespace
{
    // A JSON last line that was cut short passes only if it begins with this text or is itself a
    // beginning of it.
    constexpr auto jsonRecordStart = "{\"input\": ";   // how each record of ours begins

    template <typename Columns>
    juce::StringArray namesOf (const Columns& columns)
    {
        // Copies the names in order, so that a parsed header can be compared with != and a header
        // can be joined back into text.
        return juce::StringArray (columns.data(), (int) columns.size());
    }

    bool isNumberCharacter (char c)
    {
        // Only the characters are checked, not their order: "1.5e-3" and a lone "-" both come
        // through as a number's text, kept unparsed.
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    /** The character an escape other than \u stands for. */
    std::optional<char> unescaped (char c)
    {
        // 'u' falls to the default with unknown letters; readString tells them apart, taking 'u'
        // as four hex digits and refusing any other.
        switch (c)
        {
            case '"': case '\\': case '/': return c;
            case 'a': return '\a';   // JUCE's writer escapes it so
            case 'b': return '\b';
            case 'f': return '\f';
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            default:  return std::nullopt;
        }
    }

    /** One flat JSON object, read with a position that only moves forward. */
    class FlatJsonReader
    {
    public:
        // Holds a reference to the text, not a copy, so the string must outlive the reader;
        // flatJsonFields passes its argument, which lives for the whole call.
        explicit FlatJsonReader (const std::string& text) : s (text) {}

        // Any deviation gives nullopt. A repeated key keeps its last value: {"a": 1, "a": 2} gives
        // a = "2".
        std::optional<std::map<juce::String, juce::String>> read()
        {
            std::map<juce::String, juce::String> fields;

            if (! take ('{'))
                return std::nullopt;

            // An empty object comes back as an empty map, which readEarlierRecords later refuses
            // for lacking the columns.
            if (take ('}'))
                return atEnd() ? std::optional (fields) : std::nullopt;

            // After a comma a key must follow, so a trailing comma, as in {"a": 1,}, fails in
            // readString on the '}'.
            do
            {
                const auto key = readString();

                if (! key.has_value() || ! take (':'))
                    return std::nullopt;

                const auto value = readValue();

                if (! value.has_value())
                    return std::nullopt;

                fields[*key] = *value;
            }
            while (take (','));

            // Text after the closing brace, other than whitespace, makes the whole line fail.
            return take ('}') && atEnd() ? std::optional (fields) : std::nullopt;
        }

    private:
        void skipSpace()
        {
            while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
                ++pos;
        }

        // Skips whitespace first, so every structural character may have spaces around it.
        bool take (char c)
        {
            skipSpace();

            if (pos < s.size() && s[pos] == c)
                return ++pos, true;

            return false;
        }

        bool atEnd()
        {
            skipSpace();
            return pos == s.size();
        }

        std::optional<juce::String> readValue()
        {
            skipSpace();

            if (pos >= s.size())
                return std::nullopt;

            if (s[pos] == '"')
                return readString();

            // The words are matched as prefixes. null becomes empty text; true and false keep
            // their spelling. A word run on, as in "nullx", fails afterwards at the expected ','
            // or '}'.
            for (const auto* word : { "null", "true", "false" })
                if (s.compare (pos, std::strlen (word), word) == 0)
                    return pos += std::strlen (word), juce::String (word == std::string ("null") ? "" : word);

            // A number's characters; anything else ('[' or '{' among them) is no flat record.
            const auto start = pos;

            while (pos < s.size() && isNumberCharacter (s[pos]))
                ++pos;

            // No number characters at all, as at '[' or '{', means the value is nested or unknown,
            // and the line is refused.
            if (pos == start)
                return std::nullopt;

            return juce::String (s.substr (start, pos - start));
        }

        // Consumes exactly four hex digits: "00e9" gives 233. It fails if fewer than four
        // characters remain or any of them is not a hex digit.
        std::optional<int> readHex4()
        {
            if (pos + 4 > s.size())
                return std::nullopt;

            int value = 0;

            for (int i = 0; i < 4; ++i)
            {
                // The cast goes through unsigned char so that a byte above 127 is not
                // sign-extended into a negative character.
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[pos++]);

                if (digit < 0)
                    return std::nullopt;

                value = value * 16 + digit;
            }

            return value;
        }

        std::optional<juce::String> readString()
        {
            if (! take ('"'))
                return std::nullopt;

            std::string utf8;

            // An escaped quote is consumed together with its backslash below, so only a bare quote
            // ends the string.
            while (pos < s.size() && s[pos] != '"')
            {
                const auto c = s[pos++];

                if (c != '\\')
                {
                    // Raw bytes are collected and decoded as UTF-8 only once, at the end, so
                    // multi-byte characters pass through intact.
                    utf8 += c;
                    continue;
                }

                if (pos >= s.size())
                    return std::nullopt;

                const auto escaped = s[pos++];

                if (const auto plain = unescaped (escaped))
                {
                    utf8 += *plain;
                    continue;
                }

                if (escaped != 'u')
                    return std::nullopt;

                auto code = readHex4();

                if (! code.has_value())
                    return std::nullopt;

                // A surrogate pair spells one character beyond the first plane.
                if (*code >= 0xD800 && *code < 0xDC00 && s.compare (pos, 2, "\\u") == 0)
                {
                    pos += 2;
                    const auto low = readHex4();

                    if (! low.has_value())
                        return std::nullopt;

                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }

                // The code point is turned back into its UTF-8 bytes, so that it joins the raw
                // bytes gathered so far.
                utf8 += juce::String::charToString ((juce::juce_wchar) *code).toStdString();
            }

            // The text ended before a closing quote.
            if (pos >= s.size())
                return std::nullopt;

            ++pos;
            return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        }

        const std::string& s;
        size_t pos = 0;
    };

    // Ends the run with usageStatus through fail, before anything is written to the manifest.
    [[noreturn]] void refuse (const juce::File& manifest, const juce::String& why)
    {
        fail ("--manifest " + manifest.getFullPathName() + " is not a manifest of this tool (" + why
              + "); it is left as it is: name a new file", usageStatus);
    }

    /** A record's fields by column name, from whichever form the manifest has. */
    using Fields = std::function<juce::String (const char*)>;

    // Records without an output are ignored. Only "rendered" records fill rendered, while both
    // "rendered" and "skipped" fill recorded. Any record may set the run seed, and the last valid
    // one wins. Without a run_seed column, "seed" serves: a seed of "42" gives a runSeed of 42. A
    // seed that is empty or not all digits leaves the run seed unchanged.
    void take (EarlierRecords& records, const Fields& field, bool hasRunSeed)
    {
        const auto output = field ("output"), status = field ("status"), seed = field ("seed");

        if (output.isEmpty())
            return;

        if (status == "rendered")
            records.rendered[output] = { field ("settings"), field ("automation_sha256"), seed };

        if (status == "rendered" || status == "skipped")
            records.recorded.insert (output);

        const auto runSeed = hasRunSeed ? field ("run_seed") : seed;

        if (runSeed.isNotEmpty() && runSeed.containsOnly ("0123456789"))
            records.runSeed = runSeed.getLargeIntValue();
    }
}

// complete is false only when the stream ended before the record's newline: "a,b\n" is complete,
// while a final "a,b" without a newline is not.
bool readCsvRecord (std::istream& in, std::string& record, bool& complete)
{
    if (! std::getline (in, record))
        return false;

    // An odd number of quotes so far leaves a quoted field open: its newline is part of it.
    // Doubled quotes inside a field count two, so they never change the count's parity.
    std::string more;

    // For example, x,"a followed by the line b",y joins into x,"a\nb",y, whose quote count is
    // even. At the end of the file with the count still odd, the record stays incomplete.
    while (std::count (record.begin(), record.end(), '"') % 2 != 0 && ! in.eof() && std::getline (in, more))
        record += "\n" + more;

    complete = ! in.eof();
    return true;
}

// n unquoted commas always give n + 1 fields, so an empty line gives one empty field.
juce::StringArray csvFields (const juce::String& line)
{
    juce::StringArray fields;
    juce::String field;
    bool quoted = false;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Inside quotes a doubled quote gives one: "a ""b""" reads as a "b".
        if (quoted && c == '"' && *(p + 1) == '"')
            field += (++p, '"');
        else if (c == '"')
            quoted = ! quoted;
        else if (c == ',' && ! quoted)
            fields.add (std::exchange (field, {}));
        else
            field += juce::String::charToString (c);
    }

    fields.add (field);
    return fields;
}

std::optional<std::map<juce::String, juce::String>> flatJsonFields (const std::string& line)
{
    return FlatJsonReader (line).read();
}

EarlierRecords readEarlierRecords (const juce::File& manifest, bool isCsv)
{
    std::ifstream lines (manifest.getFullPathName().toStdString());
    std::string line;
    auto complete = false;
    juce::StringArray header;
    EarlierRecords records;
    // For JSON each line is one record, with the same rule for completeness as readCsvRecord.
    const auto readLine = [] (std::istream& in, std::string& text, bool& whole)
    {
        if (! std::getline (in, text))
            return false;

        whole = ! in.eof();
        return true;
    };
    const auto firstColumns = namesOf (firstManifestColumns), columns = namesOf (manifestColumns);

    // For CSV, number counts records, not physical lines; for JSON the two are the same. An empty
    // file runs no loop and gives empty records.
    for (int number = 1; isCsv ? readCsvRecord (lines, line, complete) : readLine (lines, line, complete); ++number)
    {
        // A manifest saved again by a spreadsheet may end its lines in CR LF.

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        const auto text = juce::String::fromUTF8 (line.data(), (int) line.size());

        if (isCsv && header.isEmpty())
        {
            // A header cut short by a machine that died is ours if it begins ours.
            if (! complete && columns.joinIntoString (",").startsWith (text))
                break;

            // A header is accepted only when complete and equal to the current columns or to the
            // first version's.
            header = csvFields (text);

            if (! complete || (header != columns && header != firstColumns))
                refuse (manifest, "its first line is not the header this tool writes");

            // The caller learns that this file's header lacks run_seed.
            records.firstVersionCsv = header == firstColumns;

            continue;
        }

        if (isCsv)
        {
            // An unfinished last row is dropped, not refused.
            if (! complete)
                break;

            const auto fields = csvFields (text);
            // A missing column has index -1, and StringArray gives empty text for an index out of
            // range, so absent columns and short rows read as empty.
            take (records, [&] (const char* name) { return fields[header.indexOf (name)]; }, header.contains ("run_seed"));
            continue;
        }

        if (! complete)
        {
            // A line cut to {"inp is skipped, while one cut to [1,2 is refused.
            if (! (text.startsWith (jsonRecordStart) || juce::String (jsonRecordStart).startsWith (text)))
                refuse (manifest, "its last line is not a record of this tool's");

            break;
        }

        const auto fields = flatJsonFields (line);
        // Every column of the first version must be present. run_seed is optional, and extra keys
        // are allowed.
        const auto isOurs = fields.has_value() && std::all_of (firstColumns.begin(), firstColumns.end(),
                                                                 [&] (const auto& name) { return fields->count (name) > 0; });

        if (! isOurs)
            refuse (manifest, "line " + juce::String (number) + " is not a record of this tool's");

        // A key the line lacks reads as empty text, as in the CSV case.
        take (records, [&] (const char* name)
        {
            const auto found = fields->find (name);
            return found != fields->end() ? found->second : juce::String();
        }, fields->count ("run_seed") > 0);
    }

    return records;
}
}
