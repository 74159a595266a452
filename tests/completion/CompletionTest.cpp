// The bash completion of the pelorin program (completion/pelorin.bash), run
// through complete.sh on whole command lines as bash runs it after a TAB,
// against the tables the program is built from: the parameters' symbols and
// value strings, the note values and the parameters that take them, the
// factory presets' identifiers, and the sample formats libsndfile can write.
#include "engine/PelorinParameters.h"
#include "hosts/presets/FactoryPreset.h"
#include "hosts/tempo/NoteValue.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Words = std::set<std::string>;

struct Completion {
    Words words;   // what the completion offers, as readline would insert it
    Words options; // "compopt -o nospace" and the like
};

std::string single_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What readline inserts for an unquoted word: spaces escaped (the labels and
// value strings here hold letters, digits, '/', '.' and spaces only).
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' ||
                    c == ' ' || c == '_')
            << text;
        if (c == ' ')
            out += '\\';
        out += c;
    }
    return out;
}

class BashCompletion : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::temp_directory_path() /
                               ("pelorin-completion-" + std::to_string(::getpid())));
        fs::remove_all(*folder_);
        fs::create_directories(*folder_ / "sub");
        for (const char* name : {"a.wav", "b.FLAC", "c.txt", "d.preset", "e.png"})
            std::ofstream(*folder_ / name) << "x";
    }
    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
    }

    // Completes `line` (the cursor at its end) in the test folder, with the
    // build tree's program first on PATH.
    static Completion complete(const std::string& line) {
        const std::string program_dir = fs::path(PELORIN_PROGRAM).parent_path();
        const std::string command = "cd " + single_quoted(folder_->string()) + " && PATH=" +
                                    single_quoted(program_dir) + ":\"$PATH\" bash " +
                                    single_quoted(PELORIN_COMPLETION_HARNESS) + " " +
                                    single_quoted(PELORIN_COMPLETION_FILE) + " " +
                                    single_quoted(line) + " 2>&1";
        Completion result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run " << command;
            return result;
        }
        std::string output;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << line << "\n" << output;
        std::size_t start = 0;
        while (start < output.size()) {
            std::size_t end = output.find('\n', start);
            if (end == std::string::npos)
                end = output.size();
            const std::string word = output.substr(start, end - start);
            (word.rfind("compopt ", 0) == 0 ? result.options : result.words).insert(word);
            start = end + 1;
        }
        return result;
    }

    static Words words(const std::string& line) { return complete(line).words; }

    static fs::path* folder_;
};

fs::path* BashCompletion::folder_ = nullptr;

Words filtered(const Words& all, const std::string& prefix) {
    Words out;
    for (const std::string& w : all)
        if (w.rfind(prefix, 0) == 0)
            out.insert(w);
    return out;
}

bool contains_all(const Words& all, const Words& part) {
    for (const std::string& w : part)
        if (!all.count(w))
            return false;
    return true;
}

TEST_F(BashCompletion, CommandsAndOptions) {
    const Words commands = {"process", "params", "presets", "preset", "demo", "editor", "help"};
    const Words process_options = {"--preset", "--set", "--bpm",  "--tail",  "--format",
                                   "--out-dir", "--jobs", "--force", "--quiet", "--help"};
    const std::pair<const char*, Words> cases[] = {
        {"pelorin pro", {"process"}},
        {"pelorin de", {"demo"}},
        {"pelorin -", {"--help", "--version"}},
        {"pelorin help pre", {"presets", "preset"}},
        {"pelorin process x.wav --", process_options},
        {"pelorin process x.wav --pre", {"--preset"}},
        {"pelorin params --", {"--json", "--help"}},
        {"pelorin editor --print", {"--print-changes"}},
        {"pelorin preset ", {"save", "show"}},
        {"pelorin editor --scale ", {"1", "1.5", "2"}},
        {"pelorin process --tail ", {}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(words(line), expected) << line;
    // Every command, and more once the program has more; short options too.
    EXPECT_TRUE(contains_all(words("pelorin "), commands));
    Words short_and_long = process_options;
    short_and_long.insert({"-h", "-j", "-q"});
    EXPECT_EQ(words("pelorin process -"), short_and_long);
}

TEST_F(BashCompletion, PresetIdentifiersAndPresetFiles) {
    Words identifiers;
    for (const pelorin::FactoryPreset& preset : pelorin::factory_presets())
        identifiers.insert(preset.identifier());
    ASSERT_GE(identifiers.size(), 10u);
    Words all = identifiers;
    all.insert({"d.preset", "sub"});
    EXPECT_EQ(words("pelorin process x.wav --preset "), all);
    EXPECT_EQ(words("pelorin process x.wav --preset gen"), Words{"gentle_chorus"});
    EXPECT_EQ(words("pelorin preset save x.preset --preset synced_"),
              filtered(identifiers, "synced_"));
    EXPECT_EQ(words("pelorin editor --preset=ping"), Words{});  // the editor takes no preset
    EXPECT_EQ(words("pelorin process x.wav --preset=ping"), filtered(identifiers, "ping"));
}

TEST_F(BashCompletion, ParameterSymbolsThenValues) {
    Words assignments;
    for (const pelorin::ParameterInfo& parameter : pelorin::kParameters)
        assignments.insert(std::string(pelorin::lv2_symbol(parameter.id).view()) + "=");
    const Completion all = complete("pelorin process x.wav --set ");
    EXPECT_EQ(all.words, assignments);
    EXPECT_EQ(all.options, Words{"compopt -o nospace"});
    EXPECT_EQ(words("pelorin process --set feedback_l"), Words{"feedback_level="});
    EXPECT_EQ(words("pelorin process --set=feedback_l"), Words{"feedback_level="});
    EXPECT_EQ(words("pelorin editor --set \"tap"), Words{"tap_point="});

    // After NAME=, the value strings, or the note values for the five
    // parameters that take one; readline replaces only what follows '='.
    for (const pelorin::ParameterInfo& parameter : pelorin::kParameters) {
        Words expected;
        for (std::uint32_t i = 0; i < parameter.value_string_count; ++i)
            expected.insert(escaped(parameter.value_strings[i]));
        if (pelorin::takes_note_value(parameter.id))
            for (const pelorin::NoteValue& note : pelorin::kNoteValues)
                expected.insert(escaped(note.label));
        const std::string symbol(pelorin::lv2_symbol(parameter.id).view());
        EXPECT_EQ(words("pelorin process x.wav --set " + symbol + "="), expected) << symbol;
    }
    Words eighths;
    for (const pelorin::NoteValue& note : pelorin::kNoteValues)
        if (std::string(note.label).rfind("1/8", 0) == 0)
            eighths.insert(note.label);
    EXPECT_EQ(eighths.size(), 3u);
    EXPECT_EQ(words("pelorin process --set effect_rate=1/8"), eighths);
    EXPECT_EQ(words("pelorin process --set feedback_vibrato_delay=2\\ "), Words{"2\\ bars"});
    EXPECT_EQ(words("pelorin process --set effect_type=Pi"), Words{"Ping\\ Pong"});
    EXPECT_EQ(words("pelorin process --set effect_type=Ping\\ P"), Words{"Ping\\ Pong"});
    // A word that opened a quote is completed whole, unescaped.
    EXPECT_EQ(words("pelorin process --set 'effect_type=Pi"), Words{"effect_type=Ping Pong"});
    EXPECT_EQ(words("pelorin process --set=tap_point=Th"), Words{"Three"});
}

TEST_F(BashCompletion, FormatsAreTheOnesLibsndfileWrites) {
    const std::pair<const char*, int> containers[] = {
        {"wav", SF_FORMAT_WAV}, {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF},
        {"ogg", SF_FORMAT_OGG}};
    const std::pair<const char*, int> types[] = {
        {"16", SF_FORMAT_PCM_16},    {"24", SF_FORMAT_PCM_24},       {"32", SF_FORMAT_PCM_32},
        {"float", SF_FORMAT_FLOAT}, {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS}};
    Words writable;
    for (const auto& [container, container_code] : containers) {
        writable.insert(container);
        for (const auto& [type, type_code] : types) {
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 2;
            info.format = container_code | type_code;
            if (sf_format_check(&info))
                writable.insert(std::string(container) + ":" + type);
        }
    }
    EXPECT_EQ(words("pelorin process x.wav --format "), writable);
    // ':' breaks words: after "wav:" readline completes the type alone.
    Words wav_types;
    for (const std::string& format : filtered(writable, "wav:"))
        wav_types.insert(format.substr(4));
    EXPECT_EQ(words("pelorin process x.wav --format wav:"), wav_types);
    EXPECT_EQ(words("pelorin process x.wav --format=fl"), filtered(writable, "fl"));
}

TEST_F(BashCompletion, FileNames) {
    const std::pair<const char*, Words> cases[] = {
        // Audio files (any case of the extension) and folders for inputs
        // and outputs, also after options and their values.
        {"pelorin process ", {"a.wav", "b.FLAC", "sub"}},
        {"pelorin process a.wav --set tap_point=One -q ", {"a.wav", "b.FLAC", "sub"}},
        {"pelorin process a.wav -j 2 ", {"a.wav", "b.FLAC", "sub"}},
        {"pelorin process a.wav --out-dir ", {"sub"}},
        {"pelorin demo --out-dir ", {"sub"}},
        {"pelorin editor --snapshot ", {"e.png", "sub"}},
        {"pelorin preset show ", {"a.wav", "b.FLAC", "c.txt", "d.preset", "e.png", "sub"}},
        {"pelorin params ", {}},
    };
    for (const auto& [line, expected] : cases) {
        const Completion completion = complete(line);
        EXPECT_EQ(completion.words, expected) << line;
        if (!expected.empty()) {
            EXPECT_TRUE(completion.options.count("compopt -o filenames")) << line;
        }
    }
}

} // namespace
