// The LV2 plug-in's parameter reports, read as a host reads them: the built bundle is loaded
// through Debian's lilv and run block by block, and the patch:Set messages that it writes to its
// notification port are collected.
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Parameter URIs are this string plus ":" and the parameter's name. writeInput builds them that
// way, and readReports keeps only the text after the last ':'.
constexpr auto pluginUri = "urn:wexla:reelsmear";
constexpr auto presetUriPrefix = "urn:wexla:reelsmear:preset:";
// Each run is exactly this many samples. The same value is given to the plug-in as both its
// minimum and its maximum block length.
constexpr uint32_t blockSamples = 256;
constexpr double sampleRateHz = 48000.0;
// This is the capacity of each atom port buffer. It is also reported to the plug-in as the
// sequence size.
constexpr size_t atomBufferBytes = 16384;

/** Parameter name (the last part of its URI) to the value reported for it. */
using Reports = std::map<std::string, float>;

// These values are expected on the first block after activation, on a patch:Get for every
// parameter, and after the "default" preset.
const Reports defaults { { "FEEDBACK", 40.0f }, { "STRETCH", 300.0f }, { "WARP", 25.0f } };
const Reports dubEcho { { "FEEDBACK", 100.0f }, { "STRETCH", 750.0f }, { "WARP", 20.0f } };

// Hands out URIDs from 1 upward in the order URIs are first seen. The deque keeps each stored
// string at a fixed address, so the references that unmap returns stay valid as more URIs are
// mapped.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // A URI that is already known makes emplace insert nothing and return its existing id. A
        // new URI gets the count plus one, so the first gets 1 and 0 is never issued.
        const auto [it, inserted] = ids.emplace (uri, (LV2_URID) uris.size() + 1);

        if (inserted)
            uris.push_back (uri);

        return it->second;
    }

    // Ids start at 1, hence the minus one. at() throws on 0 or on an id never issued.
    const std::string& unmap (LV2_URID id) const { return uris.at (id - 1); }

    // The handle is this object, so the captureless lambda can forward to map. The forge, the
    // plug-in and state restore all share this one table.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri)
                                 { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;
};

// An 8-byte aligned buffer for one atom port.
struct AtomBuffer
{
    // uint64_t storage gives the 8-byte alignment that atoms need: 16384 / 8 = 2048 words.
    std::vector<uint64_t> words = std::vector<uint64_t> (atomBufferBytes / sizeof (uint64_t));
    void* data() { return words.data(); }
};

class Lv2ParameterReports : public ::testing::Test
{
protected:
    // The forge is initialised before instantiation, and the ports are connected before
    // activation. A failed ASSERT returns from SetUp early, which leaves instance null for
    // TearDown.
    void SetUp() override
    {
        world = lilv_world_new();
        // lilv takes a bundle as a directory URI, which must end in a slash.
        auto* bundle = lilv_new_file_uri (world, nullptr, REELSMEAR_BUILT_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr);

        // The forge uses the same map as the plug-in, so the Object, URID and Float types it holds
        // match the types of the atoms the plug-in writes. readReports compares against them.
        lv2_atom_forge_init (&forge, &urids.feature);
        instance = lilv_plugin_instantiate (plugin, sampleRateHz, features.data());
        ASSERT_NE (instance, nullptr);
        connectPorts();
        lilv_instance_activate (instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    /** Runs one block, asking with patch:Get first if askFor is given ("" asks for every
        parameter), and returns what the plug-in reported in it. */
    Reports runBlock (const char* askFor = nullptr)
    {
        writeInput (askFor);
        auto* output = static_cast<LV2_Atom_Sequence*> (notifications.data());
        // Before each run, the output port is marked as an empty Chunk whose size is the whole
        // buffer; this is how a host offers an atom output its capacity. Without the reset, the
        // previous block's sequence size would be left as the space on offer.
        output->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
        output->atom.type = urids.map (LV2_ATOM__Chunk);
        lilv_instance_run (instance, blockSamples);
        return readReports (output);
    }

    void loadPreset (const std::string& name)
    {
        // For example, "dub-echo" becomes "urn:wexla:reelsmear:preset:dub-echo".
        auto* uri = lilv_new_uri (world, (presetUriPrefix + name).c_str());
        // The preset's description has to be loaded into the world before a state can be built
        // from it.
        lilv_world_load_resource (world, uri);
        auto* state = lilv_state_new_from_world (world, &urids.feature, uri);
        lilv_node_free (uri);
        ASSERT_NE (state, nullptr) << name;
        // There is no set_value callback here, so port values stored in the preset are not written
        // to any connected buffer.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
    }

private:
    void connectPorts()
    {
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        // Every port gets a buffer: by default a float in controls, replaced by an audio buffer or
        // by one of the two atom buffers.
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            // std::map nodes never move, so this pointer stays valid as later ports add entries.
            void* data = &controls[index];

            if (lilv_port_is_a (plugin, port, audioClass))
                data = audio[index].data();
            else if (lilv_port_is_a (plugin, port, atomClass))
                data = input ? requests.data() : notifications.data();

            // Controls: the plug-in enabled, not freewheeling.
            controls[index] = input && std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port))) == "enabled" ? 1.0f : 0.0f;
            lilv_instance_connect_port (instance, index, data);
        }

        lilv_node_free (audioClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);
    }

    void writeInput (const char* askFor)
    {
        // The input sequence is rewritten from the start of the buffer on each block. A patch:Get
        // is therefore sent only in the block that asked for it.
        lv2_atom_forge_set_buffer (&forge, static_cast<uint8_t*> (requests.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (askFor != nullptr)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            // A patch:Get with no patch:property asks for every parameter.
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));

            if (*askFor != '\0')
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                // "STRETCH" becomes the URID of "urn:wexla:reelsmear:STRETCH". A name the plug-in
                // does not know still maps, as a URID new to the plug-in.
                lv2_atom_forge_urid (&forge, urids.map ((std::string (pluginUri) + ":" + askFor).c_str()));
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        // Closing the frame with no events still leaves a valid, empty sequence.
        lv2_atom_forge_pop (&forge, &sequence);
    }

    Reports readReports (const LV2_Atom_Sequence* output)
    {
        Reports reports;

        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            if (event->body.type != forge.Object)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property,
                                 urids.map (LV2_PATCH__value), &value, 0);

            // A malformed patch:Set counts as a test failure, but the remaining events are still
            // read.
            if (property == nullptr || property->type != forge.URID || value == nullptr || value->type != forge.Float)
            {
                ADD_FAILURE() << "a patch:Set without a URID property and a float value";
                continue;
            }

            const auto& uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // "urn:wexla:reelsmear:WARP" is stored under "WARP". A later report of the same
            // parameter in the block overwrites an earlier one.
            reports[uri.substr (uri.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }

        return reports;
    }

    UridMap urids;
    LV2_Atom_Forge forge {};
    // These stay members because the options point at them for as long as the instance lives.
    const int32_t maxBlock = blockSamples;
    const int32_t sequenceBytes = atomBufferBytes;
    // The options are initialised after urids (declaration order), since they call urids.map. The
    // list ends with an all-zero entry.
    const std::array<LV2_Options_Option, 4> options {{
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.map (LV2_ATOM__Int), &sequenceBytes },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } }};
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    // LV2_Feature carries a non-const pointer, hence the cast; the plug-in only reads the options.
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // LV2 feature lists end with a null pointer.
    const std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // These are zero-filled buffers of one block each, for ports 0 to 3.
    std::map<uint32_t, std::vector<float>> audio { { 0, std::vector<float> (blockSamples) },
                                                   { 1, std::vector<float> (blockSamples) },
                                                   { 2, std::vector<float> (blockSamples) },
                                                   { 3, std::vector<float> (blockSamples) } };
    std::map<uint32_t, float> controls;
    AtomBuffer requests, notifications;
};

TEST_F (Lv2ParameterReports, EveryValueOnTheFirstBlockAfterActivationAndThenOnlyWhenAsked)
{
    // The first block reports every value unasked. The second block, with no request, reports
    // nothing.
    EXPECT_EQ (runBlock(), defaults);
    EXPECT_EQ (runBlock(), Reports {});
}

TEST_F (Lv2ParameterReports, PatchGetIsAnsweredForEveryParameterOrTheOneAskedFor)
{
    struct Case { const char* askFor; Reports expected; };
    const Case cases[] {
        { "", defaults },
        { "STRETCH", { { "STRETCH", 300.0f } } },
        { "FEEDBACK", { { "FEEDBACK", 40.0f } } },
        { "NO_SUCH_PARAMETER", {} },
    };

    // This first block takes the report that follows activation, so each case below sees only its
    // answer.
    runBlock();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.askFor);
        EXPECT_EQ (runBlock (c.askFor), c.expected);
    }
}

TEST_F (Lv2ParameterReports, EveryValueAfterAPresetEvenWhereItStaysTheSame)
{
    runBlock();

    loadPreset ("default");
    EXPECT_EQ (runBlock(), defaults);

    loadPreset ("dub-echo");
    EXPECT_EQ (runBlock(), dubEcho);
    // After the preset's block has been reported, nothing more is sent.
    EXPECT_EQ (runBlock(), Reports {});
}
} // namespace
