#include "InputList.h"
#include "setup/Failure.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace reelsmear::render
{
namespace
{
    namespace fs = std::filesystem;

    fs::path pathOf (const juce::File& file)   { return fs::path (file.getFullPathName().toStdString()); }

    /** Where a path really leads, links and ".." resolved, as far as it exists. */
    juce::File realFile (const juce::File& file)
    {
        std::error_code error;
        const auto real = fs::weakly_canonical (pathOf (file), error);
        return error ? file : juce::File (juce::String::fromUTF8 (real.c_str()));
    }

    bool isHidden (const fs::path& path)   { return path.filename().native().rfind ('.', 0) == 0; }

    /** An --out-dir inside the tree would find its own outputs among the inputs on the next run. */
    void checkOutDirOutside (const juce::File& folder, const juce::File& outDir)
    {
        const auto tree = realFile (folder), out = realFile (outDir);

        if (out == tree || out.isAChildOf (tree))
            refuse ("--out-dir " + nameOf (outDir) + " is inside the input folder " + nameOf (folder)
                    + "; choose an output folder outside it");
    }

    /** A path as text, refused before anything runs when its bytes are no UTF-8: the tool
        names files, and opens them again, in UTF-8, so such a name would come out garbled and
        fail later. The refusal shows each byte that is not printable ASCII as \xHH. */
    juce::String utf8Path (const std::string& bytes)
    {
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        juce::String shown;

        for (const auto byte : bytes)
        {
            const auto c = (unsigned char) byte;
            shown += c >= 0x20 && c < 0x7f ? juce::String::charToString ((juce::juce_wchar) c)
                                           : "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        }

        refuse ("the file name " + shown + " is not valid UTF-8; rename it to render it");
    }

    /** Every file under folder that the tool reads, sorted by path so that a run lists the same
        tree the same way on every machine. Links to files are followed, links to folders are
        not (so no loop), and hidden files and folders are left out (they are where editors and
        this tool keep their temporary files). */
    void addTree (const juce::File& folder, AudioFormats& formats, const Options& o, std::vector<ListedInput>& list)
    {
        checkOutDirOutside (folder, o.outDir);

        std::vector<std::string> found;
        const auto root = pathOf (folder);
        std::error_code error;
        fs::recursive_directory_iterator it (root, fs::directory_options::none, error);

        for (; ! error && it != fs::recursive_directory_iterator(); it.increment (error))
        {
            if (isHidden (it->path()))
            {
                if (it->is_directory (error) && ! it->is_symlink (error))
                    it.disable_recursion_pending();

                continue;
            }

            const auto extension = juce::String::fromUTF8 (it->path().extension().c_str());

            if (it->is_regular_file (error) && extension.isNotEmpty() && formats.findFormatForFileExtension (extension) != nullptr)
                found.push_back (it->path().lexically_relative (root).native());
        }

        if (error)
            fail ("cannot read the folder " + nameOf (folder) + ": " + juce::String::fromUTF8 (error.message().c_str()));

        std::sort (found.begin(), found.end());

        for (const auto& relative : found)
        {
            const auto text = utf8Path (relative);
            list.push_back ({ folder.getChildFile (text), text });
        }
    }

    void addInput (const juce::File& file, const juce::String& relativePath, AudioFormats& formats,
                   const Options& o, std::vector<ListedInput>& list)
    {
        if (! file.isDirectory())
            return list.push_back ({ file, relativePath });

        if (! o.recursive)
            refuse (nameOf (file) + " is a folder; add --recursive to render every file under it");

        addTree (file, formats, o, list);
    }

    /** A listed path keeps its part below --base; without one, its name alone. */
    juce::String relativePathOf (const juce::File& file, const Options& o)
    {
        if (o.base == juce::File())
            return file.getFileName();

        if (! file.isAChildOf (o.base))
            refuse (nameOf (file) + " is not under --base " + nameOf (o.base));

        return file.getRelativePathFrom (o.base);
    }

    void addListedInputs (std::istream& lines, const juce::String& listName, AudioFormats& formats,
                          const Options& o, std::vector<ListedInput>& list)
    {
        std::string line;

        while (std::getline (lines, line))
        {
            auto text = utf8Path (line);

            if (text.endsWithChar ('\r'))
                text = text.dropLastCharacters (1);

            if (text.trim().isEmpty() || text.trimStart().startsWithChar ('#'))
                continue;

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

            if (file.isDirectory() && o.recursive)
                addTree (file, formats, o, list);
            else
                addInput (file, relativePathOf (file, o), formats, o, list);
        }

        if (lines.bad())
            fail ("cannot read the list " + listName);
    }
}

std::vector<ListedInput> listInputs (const Options& o, AudioFormats& formats)
{
    std::vector<ListedInput> list;

    for (const auto& input : o.inputs)
        addInput (input, input.getFileName(), formats, o, list);

    if (o.filesFrom == "-")
    {
        addListedInputs (std::cin, "on standard input", formats, o, list);
    }
    else if (o.filesFrom.isNotEmpty())
    {
        std::ifstream file (o.filesFrom.toStdString());

        if (! file.is_open())
            refuse ("cannot open the list " + o.filesFrom);

        addListedInputs (file, o.filesFrom, formats, o, list);
    }

    return list;
}
}
