// The demo host's failures as a user meets them: each says what is wrong, naming the file or the stage and
// the way out, the innermost cause first, one line each; a failed development exits with 1, a wrong command
// line with 2, and run-demo passes the message on.
#include "testing/ProfileMachine.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "tools/CKvSampleMaker.h"
#include "tools/tests/DemoSample.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using demotest::MakeSample;

// The first bytes of a zip archive, which none of the loaders knows.
const std::string kArchive = std::string("PK\x03\x04") + " an archive, not a picture";

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each fragment is said, in the order given (innermost cause first), and no picture is written.
void ExpectSaid(const std::string& said, const std::vector<std::string>& fragments) {
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t at = said.find(fragment, from);
        ASSERT_NE(at, std::string::npos) << "\"" << fragment << "\" not said (in order) in:\n" << said;
        from = at + fragment.size();
    }
}

// A standard profile that the development opens, missing from the machine's profile folder: the message
// names the file, the folder searched, how to install it again and the conversion that needed it.
TEST(DemoFailure, AMissingProfileIsNamedWithItsFolderTheWayOutAndTheConversion) {
    struct Case {
        const char* profile;
        std::vector<std::string> options;
        const char* installs;
        std::vector<std::string> stages;
    };
    const Case cases[] = {
        {"KVsRGB.icm",
         {},
         "install the standard profiles there again",
         {"the output conversion to KVsRGB.icm cannot be set up"}},
        {"KVDBase_KRX.icm",
         {},
         "install the camera base profiles there again (tools/run-demo does, or the build's "
         "install-camera-base-profiles target)",
         {"the camera profile of camera model 258 is generated from it",
          "the output conversion to KVsRGB.icm"}},
        {"KVLab.icm",
         {"--noise", "5"},
         "install the standard profiles there again (tools/run-demo does, or the build's install-profiles "
         "target)",
         {"the conversion to Lab (KVLab.icm) for the colour-noise stage cannot be set up"}},
        {"KVLch2.icm",
         {"--sharpen", "1,1"},
         "install the standard profiles there again",
         {"the conversion to LCh (KVLch2.icm) for the LCh stages cannot be set up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
        ASSERT_TRUE(machine.Installed());
        kvtest::TempFolder folder;
        const std::string sample = MakeSample(folder, "sample.kvraw");
        ASSERT_EQ(std::remove(machine.Profile(c.profile).c_str()), 0);
        // Camera profiles generated already (making the sample develops it once) need no base profile.
        for (const auto& entry : std::filesystem::directory_iterator(machine.Folder()))
            if (entry.path().filename().string().rfind("Kvx_", 0) == 0)
                std::filesystem::remove(entry.path());
        std::vector<std::string> arguments{KV_DEMO_HOST};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(sample);
        arguments.push_back(folder.File("out.png"));
        std::string said;
        EXPECT_EQ(kvtest::RunProgram(arguments, &said), 1) << said;
        std::vector<std::string> fragments{"demo-host: the colour profile '" + std::string(c.profile) +
                                               "' is missing from the profile folder '" + machine.Folder() +
                                               "'",
                                           c.installs};
        fragments.insert(fragments.end(), c.stages.begin(), c.stages.end());
        ExpectSaid(said, fragments);
        EXPECT_EQ(said.find("result 9"), std::string::npos) << said;
        EXPECT_TRUE(FileBytes(folder.File("out.png")).empty()) << "no picture without its conversion";
    }
}

// A profile that is there but is no ICC profile (text, or cut short) names the file and what is wrong with
// it, then the engine and the conversion that could not be made.
TEST(DemoFailure, AProfileThatIsNotIccIsNamedWithWhatIsWrong) {
    struct Case {
        std::string content;
        const char* fault;
    };
    const Case cases[] = {{std::string(2000, 'x'), "it is not an ICC profile"},
                          {"too short", "it is cut short or cannot be read"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
        kvtest::TempFolder folder;
        const std::string sample = MakeSample(folder, "sample.kvraw");
        std::ofstream(machine.Profile("KVsRGB.icm"), std::ios::binary | std::ios::trunc) << c.content;
        std::string said;
        EXPECT_EQ(kvtest::RunProgram({KV_DEMO_HOST, sample, folder.File("out.png")}, &said), 1) << said;
        ExpectSaid(said, {"demo-host: the colour profile '" + machine.Profile("KVsRGB.icm") +
                              "' cannot be read: " + c.fault + "; replace the file or choose another profile",
                          "demo-host: no colour engine can be made from '",
                          "to '" + machine.Profile("KVsRGB.icm") + "'",
                          "demo-host: the output conversion to KVsRGB.icm cannot be set up"});
    }
}

// A picture the loaders cannot read names the file, the kind it was read as and why.
TEST(DemoFailure, APictureThatCannotBeReadIsNamedWithTheKindTriedAndWhy) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string sample = MakeSample(folder, "sample.kvraw");
    const std::vector<char> whole = FileBytes(sample);
    const std::string cut = folder.Write(
        "cut.kvraw", std::string(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 4)));
    const std::string foreign = folder.Write("notes.zip", kArchive);
    const std::string missing = folder.File("none.kvraw");
    const std::string empty = folder.Write("empty.dng", std::string());
    struct Case {
        std::string picture;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {cut,
         {"demo-host: the mosaic lies outside the file", "the raw sample file was refused",
          "'" + cut + "' cannot be read as a raw sample, the kind its first bytes point to"}},
        {foreign,
         {"demo-host: not a camera raw file that can be read",
          "'" + foreign +
              "' cannot be read as a camera raw file, the kind its first bytes point to (PNG pictures, "
              "raw samples and camera raw files can be developed)"}},
        {missing, {"demo-host: cannot open " + missing + ": No such file or directory"}},
        {folder.Path(), {"demo-host: " + folder.Path() + " is a folder, not a picture; give a picture file"}},
        {empty, {"demo-host: '" + empty + "' is empty: it holds no picture to develop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        std::string said;
        EXPECT_EQ(kvtest::RunProgram({KV_DEMO_HOST, c.picture, folder.File("out.png")}, &said), 1) << said;
        ExpectSaid(said, c.says);
        EXPECT_EQ(said.find("] line "), std::string::npos) << "no internal codes for the user: " << said;
    }
}

// A wrong command line says what is wrong and how the host is called, and exits with 2.
TEST(DemoFailure, AWrongCommandLineExitsWithTwoSayingWhatIsWrong) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"only-a-sample.kvraw"}, "demo-host: give the sample and the picture to write, in that order"},
        {{"--bogus", "a.kvraw", "b.png"}, "demo-host: --bogus is not an option, or it lacks its value"},
        {{"a.kvraw", "b.png", "--scale"}, "demo-host: give the sample and the picture to write"},
        {{"--batch", "folder"}, "demo-host: --batch needs at least one sample after the folder"},
        {{"--scale", "0", "a.kvraw", "b.png"}, "demo-host: the scale must be a number above 0 and at most 8"},
        {{"--rotate", "45", "a.kvraw", "b.png"}, "demo-host: the rotation must be 90, 180 or 270"},
        {{"--vignette", "-1", "a.kvraw", "b.png"},
         "demo-host: the vignette amount must be a whole number from 0 to 200"},
        {{"--vignette", "32767", "a.kvraw", "b.png"}, "100 corrects the lens's fall-off fully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> arguments{KV_DEMO_HOST};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string said;
        EXPECT_EQ(kvtest::RunProgram(arguments, &said), 2) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

// An option that cannot act on the picture given is refused, saying why, rather than ignored.
TEST(DemoFailure, AnOptionThatCannotActIsRefusedSayingWhy) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string processed = folder.File("m514.kvraw");
    ASSERT_EQ(kvtest::RunProgram(
                  {KV_MAKE_SAMPLE, "--camera-model", "514", "--width", "200", "--height", "150", processed}),
              0);
    std::vector<std::uint8_t> pixels(16 * 16 * 3, 128);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 16;
    image.format = PNG_FORMAT_RGB;
    const std::string photo = folder.File("photo.png");
    ASSERT_TRUE(png_image_write_to_file(&image, photo.c_str(), 0, pixels.data(), 0, nullptr));
    struct Case {
        std::vector<std::string> command;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {{KV_MAKE_SAMPLE, "--camera-model", "514", "--pattern", "GRBG", folder.File("grbg.kvraw")},
         2,
         "camera models 513 to 516 record a BGGR mosaic, the only one their raw processor reads"},
        {{KV_DEMO_HOST, "--hq", processed, folder.File("a.png")},
         1,
         "(--hq) does not apply to camera models 513 to 516, whose raw processor demosaics"},
        {{KV_DEMO_HOST, "--hq", photo, folder.File("b.png")},
         1,
         "(--hq) does not apply to a picture that holds no mosaic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string said;
        EXPECT_EQ(kvtest::RunProgram(c.command, &said), c.exit) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("grbg.kvraw")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("a.png")));
}

// The README's command passes the demo host's message on, says which picture was not developed and ends
// with the host's exit code.
TEST(DemoFailure, RunDemoPassesTheMessageOn) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder folder;
    const std::string foreign = folder.Write("notes.zip", kArchive);
    setenv("KV_DEMO_BUILD", KV_BUILD_FOLDER, 1);
    setenv("KV_DEMO_OUT", folder.File("out").c_str(), 1);
    std::string said;
    EXPECT_EQ(kvtest::RunProgram({KV_RUN_DEMO, foreign}, &said), 1) << said;
    unsetenv("KV_DEMO_BUILD");
    unsetenv("KV_DEMO_OUT");
    ExpectSaid(said, {"demo-host: not a camera raw file that can be read",
                      "'" + foreign + "' cannot be read as a camera raw file",
                      "run-demo: " + foreign + " was not developed"});
}

// An option of the demo host given to the README's command is a wrong command line there, named, not a
// file that cannot be opened.
TEST(DemoFailure, RunDemoRefusesAnOptionItDoesNotTake) {
    kvtest::TempFolder folder;
    setenv("KV_DEMO_BUILD", KV_BUILD_FOLDER, 1);
    setenv("KV_DEMO_OUT", folder.File("out").c_str(), 1);
    std::string said;
    EXPECT_EQ(kvtest::RunProgram({KV_RUN_DEMO, "--noise", "3", "photo.dng"}, &said), 2) << said;
    unsetenv("KV_DEMO_BUILD");
    unsetenv("KV_DEMO_OUT");
    EXPECT_NE(said.find("run-demo: --noise is not an option of run-demo"), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot open"), std::string::npos) << said;
}

} // namespace
