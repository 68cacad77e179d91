// Files real cameras wrote, through the README's commands as a user runs them: every camera raw file,
// whose image data was cut out, is refused saying why, by the main command and by the demo host; every
// camera JPEG is printed and mailed by the modules, none left out.
#include "MainCommandRun.h"

#include "platform/host/tests/ExifTestFiles.h"
#include "testing/MimeMessage.h"
#include "testing/PdfPages.h"
#include "testing/ProfileMachine.h"
#include "testing/RealWorldFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using demotest::UserMachine;

class RealCameraRaw : public ::testing::TestWithParam<kvtest::RealRawFile> {};

TEST_P(RealCameraRaw, IsRefusedByTheMainCommandAndTheDemoHostSayingWhy) {
    const kvtest::RealRawFile& raw = GetParam();
    const std::string file = kvtest::RealWorldFile(raw.name);
    {
        const UserMachine user(kvtest::UserEnvironments().front());
        std::string said;
        const int code = user.Run({KV_RUN_DEMO, file}, &said);
        demotest::ExpectRefused(code, said, file, raw.refusal, user.Out());
        EXPECT_NE(said.find("run-demo: " + file + " was not developed"), std::string::npos) << said;
    }
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder out;
    std::string said;
    kvtest::ProgramStart start;
    start.limit = demotest::kRunLimit;
    const int code = kvtest::RunProgram({KV_DEMO_HOST, file, out.File("developed.png")}, &said, start);
    demotest::ExpectRefused(code, said, file, raw.refusal, out.Path());
}

INSTANTIATE_TEST_SUITE_P(Files, RealCameraRaw, ::testing::ValuesIn(kvtest::kRealRawFiles),
                         [](const ::testing::TestParamInfo<kvtest::RealRawFile>& info) {
                             std::string name = std::filesystem::path(info.param.name).filename().string();
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The module's draft or PDF: the line of the output that names a file of that kind.
std::string Made(const std::string& said, const std::string& extension) {
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > extension.size() &&
            line.compare(line.size() - extension.size(), extension.size(), extension) == 0)
            return line;
    return {};
}

TEST(RealCameraJpegs, ThePrintAndMailModulesTakeEveryOne) {
    std::vector<std::string> photos{KV_MODULE_DEMO, "", ""};
    for (const kvtest::RealJpegFile& jpeg : kvtest::kRealJpegFiles)
        photos.push_back(kvtest::RealWorldFile("camera-jpeg/" + std::string(jpeg.name)));
    for (const char* module : {"print", "mail"}) {
        SCOPED_TRACE(module);
        const UserMachine user(kvtest::UserEnvironments().front());
        photos[1] = module;
        photos[2] = user.work.File(module);
        std::string said;
        ASSERT_EQ(user.Run(photos, &said), 0) << said;
        EXPECT_EQ(said.find("camera-jpeg/"), std::string::npos) << "a photo was left out: " << said;
        if (std::string(module) == "print") {
            EXPECT_EQ(kvtest::ReadPdfInfo(Made(said, ".pdf")).pages, int(kvtest::kRealJpegFiles.size()))
                << said;
            continue;
        }
        std::ifstream draft(Made(said, ".eml"), std::ios::binary);
        ASSERT_TRUE(draft) << said;
        std::stringstream text;
        text << draft.rdbuf();
        const kvtest::MimeMessage message = kvtest::ParseMime(text.str());
        ASSERT_TRUE(message.error.empty()) << message.error;
        std::size_t attached = 0;
        for (const kvtest::MimePart& part : message.parts) {
            if (part.headers.MainValue("Content-Type") != "image/jpeg")
                continue;
            ASSERT_LT(attached, kvtest::kRealJpegFiles.size());
            const char* name = kvtest::kRealJpegFiles[attached++].name;
            EXPECT_EQ(part.headers.Parameter("Content-Disposition", "filename"), std::string(name));
            EXPECT_GT(kvtest::DecodeJpeg(std::string(part.content.begin(), part.content.end())).width, 0)
                << name << ": libjpeg cannot decode the attachment";
        }
        EXPECT_EQ(attached, kvtest::kRealJpegFiles.size());
    }
}

} // namespace
