// The mail dialog from end to end, as a user mails: KvtMail.qw7 loaded by the scripted host with its
// language library, the host's photos selected, the dialog driven by its commands inside its modal loop,
// the attachments written by the saver or the page renderer and handed to simple MAPI, whose draft in the
// outbox is read back with Python's email package and the attachments with libjpeg.
#include "MailTestModule.h"
#include "OtherProcess.h"
#include "SavedJpeg.h"

#include "mail_plugin/TMailPlugin.h"

#include "plugin_framework/TDBufPageIterator.h"

#include "platform/host/CHostPhotos.h"
#include "platform/host/CScriptedHost.h"
#include "platform/win/WinControls.h"
#include "platform/win/WinDialogs.h"
#include "platform/win/WinGdi.h"
#include "platform/win/WinRegistry.h"
#include "platform/win/WinSeams.h"
#include "platform/win/WinUser.h"
#include "testing/PaperWhite.h"
#include "testing/SquattedTempRoot.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mailtest::ReadSavedJpeg;

constexpr DWORD kDeadline = 60000;
constexpr DWORD kFullImageRequest = 0x10000103;

struct Attachment {
    std::string name;
    std::string type;
    std::string path;
};

class MailDialogTest : public kvtest::PluginModuleTest {
protected:
    MailDialogTest() : PluginModuleTest(MailModuleFiles(), kDeadline) {}

    // The mail dialog needs no configuration file.
    void Start() { PluginModuleTest::Start(""); }

    std::vector<fs::path> Outbox() const {
        std::vector<fs::path> drafts;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_machine.File("Outbox"), ec))
            drafts.push_back(entry.path());
        return drafts;
    }
    // The attachments of the only draft, as Python's email package reads them.
    std::vector<Attachment> Attachments() {
        const std::vector<fs::path> drafts = Outbox();
        EXPECT_EQ(drafts.size(), 1u);
        if (drafts.size() != 1)
            return {};
        const std::string command =
            "python3 '" KV_MAIL_READ_DRAFT "' '" + drafts[0].string() + "' '" + m_parts.Path() + "'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::vector<Attachment> parts;
        char line[4096];
        bool first = true;
        while (pipe && fgets(line, sizeof line, pipe.get())) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (first) {
                EXPECT_EQ(text, "defects=0");
                first = false;
                continue;
            }
            const std::size_t a = text.find('|'), b = text.find('|', a + 1);
            parts.push_back(Attachment{text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)});
        }
        return parts;
    }
    static LONG Count(HWND dialog, int id) {
        return static_cast<LONG>(SendMessageW(GetDlgItem(dialog, id), CB_GETCOUNT, 0, 0));
    }

    kvtest::TempFolder m_parts;
};

// Every attachment decodes to its size, keeps its colour and carries libjpeg's tables of the quality.
void ExpectJpegs(const std::vector<Attachment>& parts, const std::vector<std::string>& names,
                 const std::vector<std::pair<int, int>>& sizes,
                 const std::vector<std::array<BYTE, 3>>& colours, int quality) {
    ASSERT_EQ(parts.size(), names.size());
    const auto tables = mailtest::ReferenceTables(quality);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].name, names[i]);
        EXPECT_EQ(parts[i].type, "image/jpeg");
        const auto saved = ReadSavedJpeg(parts[i].path);
        ASSERT_TRUE(saved) << names[i];
        EXPECT_EQ(std::make_pair(saved->width, saved->height), sizes[i]) << names[i];
        EXPECT_EQ(saved->luma, tables[0]) << names[i];
        EXPECT_EQ(saved->chroma, tables[1]) << names[i];
        for (std::size_t c = 0; c < colours.size() && i < colours.size() && c < 3; ++c)
            EXPECT_NEAR(saved->meanRgb[c], colours[i][c], 2.0) << names[i] << " channel " << c;
    }
}

TEST_F(MailDialogTest, ThreePicturesMailedOneByOneAt640x480) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "2");
    Put("output_jpeg_quality", "80");
    AddPhoto("C:\\Pictures\\IMG_1.jpg", 4000, 3000, {200, 40, 40});
    AddPhoto("/home/user/Pictures/IMG_2.jpg", 3000, 4000, {40, 160, 60});
    AddPhoto("IMG_3.jpg", 500, 400, {50, 60, 220});
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty());
    ExpectJpegs(Attachments(), {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}, {{640, 480}, {360, 480}, {500, 400}},
                {{200, 40, 40}, {40, 160, 60}, {50, 60, 220}}, 80);
    EXPECT_EQ(Stored("Show_more_options"), "0") << "the options were saved after the hand-over";
}

// The desktop's mail client, as a recording xdg-email on PATH in a desktop session while it lives: it notes
// the files it was given and returns at once, as a client does whose compose window stays open; the test
// reads the files later, as the client would when the user sends the mail.
class RecordingMailClient {
public:
    explicit RecordingMailClient(const kvtest::TempFolder& folder)
        : m_bin(folder.File("bin")), m_log(folder.File("attached.log")) {
        fs::create_directory(m_bin);
        std::ofstream(m_bin + "/xdg-email") << "#!/bin/sh\n"
                                               "while [ $# -gt 1 ]; do\n"
                                               "  [ \"$1\" = --attach ] && printf '%s\\n' \"$2\" >> '"
                                            << m_log
                                            << "'\n"
                                               "  shift\n"
                                               "done\n"
                                               "exit 0\n";
        fs::permissions(m_bin + "/xdg-email", fs::perms::owner_all);
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* value = std::getenv(name))
                m_kept.emplace_back(name, value);
        }
        const char* path = std::getenv("PATH");
        setenv("PATH", (m_bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("DISPLAY", ":9", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~RecordingMailClient() {
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
        for (const auto& [name, value] : m_kept)
            setenv(name.c_str(), value.c_str(), 1);
    }
    RecordingMailClient(const RecordingMailClient&) = delete;
    RecordingMailClient& operator=(const RecordingMailClient&) = delete;

    std::vector<std::string> Attached() const {
        std::vector<std::string> paths;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            paths.push_back(line);
        return paths;
    }

private:
    std::string m_bin, m_log;
    std::vector<std::pair<std::string, std::string>> m_kept;
};

TEST_F(MailDialogTest, TheMailClientReadsItsFilesAfterTheNextMailDialogHasOpened) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "1");
    Put("output_jpeg_quality", "80");
    AddPhoto("/p/IMG_1.jpg", 640, 480, {200, 40, 40});
    AddPhoto("/p/IMG_2.jpg", 480, 640, {40, 160, 60});
    const RecordingMailClient client(m_parts);
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Outbox().empty()) << "the mail client has the message";
    const std::vector<std::string> attached = client.Attached();
    ASSERT_EQ(attached.size(), 2u);

    // The compose window is still open when the user mails again; then the mail is sent and the client
    // reads the files.
    const std::vector<std::pair<int, int>> sizes = {{320, 240}, {180, 240}};
    const std::vector<std::array<BYTE, 3>> colours = {{200, 40, 40}, {40, 160, 60}};
    RunDialog({[&](HWND dialog) {
        for (std::size_t i = 0; i < attached.size(); ++i) {
            const auto saved = ReadSavedJpeg(attached[i]);
            EXPECT_TRUE(saved) << attached[i] << " is gone";
            if (!saved)
                continue;
            EXPECT_EQ(fs::path(attached[i]).filename(), "IMG_" + std::to_string(i + 1) + ".jpg");
            EXPECT_EQ(std::make_pair(saved->width, saved->height), sizes[i]);
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(saved->meanRgb[c], colours[i][c], 2.0) << attached[i] << " channel " << c;
        }
        return Click(dialog, IDCANCEL);
    }});
    for (const std::string& path : attached)
        EXPECT_TRUE(fs::exists(path)) << "the second dialog closed without sending: " << path;
}

// Another local user made the temporary root first: the pictures are written into a private root in the
// user's runtime folder instead, and mailed from there; nothing goes into the other user's folder.
TEST_F(MailDialogTest, ARootTakenByAnotherUserGivesWayAndThePicturesAreStillMailed) {
    const kvtest::SquattedTempRoot squatted(m_temp.Path());
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "1");
    AddPhoto("/p/IMG_1.jpg", 640, 480, {200, 40, 40});
    const RecordingMailClient client(m_parts);
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    const std::vector<std::string> attached = client.Attached();
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].rfind(squatted.Root() + "/Korvel/Mail plugin/sending-", 0), 0u) << attached[0];
    const auto saved = ReadSavedJpeg(attached[0]);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(320, 240));
    EXPECT_TRUE(squatted.Untouched());
}

TEST_F(MailDialogTest, ThirtyPicturesMailedAsTwoIndexSheets) {
    Put("send_as", "index_sheet");
    Put("index_print\\page_size", "1");
    Put("index_print\\page_layout", "4");
    Put("index_print\\use_caption", "1");
    Put("output_jpeg_quality", "80");
    for (int i = 1; i <= 30; ++i)
        AddPhoto("IMG_" + std::to_string(i) + ".jpg", 320, 240, {90, 90, 200});
    Start();
    RunDialog({[](HWND dialog) {
                   // Two pages previewed: only forward from the first, only back from the second, and
                   // the label names the page as soon as it turns.
                   EXPECT_FALSE(Enabled(dialog, CMailDlg::kPreviousPage));
                   EXPECT_TRUE(Enabled(dialog, CMailDlg::kNextPage));
                   Click(dialog, CMailDlg::kNextPage);
                   EXPECT_TRUE(Enabled(dialog, CMailDlg::kPreviousPage));
                   EXPECT_FALSE(Enabled(dialog, CMailDlg::kNextPage));
                   EXPECT_EQ(Text(dialog, CMailDlg::kPageLabel), L"Page 2 of 2");
                   Click(dialog, CMailDlg::kNextPage);
                   EXPECT_EQ(Text(dialog, CMailDlg::kPageLabel), L"Page 2 of 2") << "no page past the last";
                   Click(dialog, CMailDlg::kPreviousPage);
                   EXPECT_EQ(Text(dialog, CMailDlg::kPageLabel), L"Page 1 of 2");
                   EXPECT_FALSE(Enabled(dialog, CMailDlg::kPreviousPage));
                   return true;
               },
               [](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty());
    ExpectJpegs(Attachments(), {"index.jpg", "index_001.jpg"}, {{800, 600}, {800, 600}}, {}, 80);
    EXPECT_EQ(Stored("Show_more_options"), "0") << "the options were saved after the hand-over";
}

// The user of a second host process opens its mail dialog while this one is open: this dialog still
// builds its index sheets from the items file it wrote, and mails the layout the user chose last.
TEST_F(MailDialogTest, AMailDialogOpeningInAnotherProcessLeavesThisOnesFilesAlone) {
    Put("send_as", "index_sheet");
    Put("index_print\\page_size", "1");
    Put("index_print\\page_layout", "1"); // 2 x 1: the four photos on two pages
    Put("output_jpeg_quality", "80");
    for (int i = 1; i <= 4; ++i)
        AddPhoto("IMG_" + std::to_string(i) + ".jpg", 320, 240, {90, 90, 200});
    Start();
    const std::string folder = m_temp.Path() + "/Korvel-" + std::to_string(geteuid()) + "/Korvel/Mail plugin";
    RunDialog({[&](HWND dialog) {
        EXPECT_EQ(Text(dialog, CMailDlg::kPageLabel), L"Page 1 of 2");
        mailtest::OtherProcess other(folder);
        EXPECT_TRUE(other.Started());
        Choose(dialog, CMailDlg::kLayoutCombo, 3); // 4 x 2: one page
        EXPECT_EQ(Text(dialog, CMailDlg::kPageLabel), L"Page 1 of 1");
        return Click(dialog, CMailDlg::kSendButton);
    }});
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ExpectJpegs(Attachments(), {"index.jpg"}, {{800, 600}}, {}, 80);
}

// One 4:3 photo mailed on a 640 x 480 index sheet of one cell, without captions. The cell is square: the
// page's width less the margins (10) and the spacing (20) is more than its height less the margins allow,
// so the side is 480 - 20 = 460, from (10, 10). The photo fills the cell's width, 345 high and centred on
// its height: from 67.5 to 412.5, the rows at its edges half covered. Nothing else is on the sheet, no
// frame round the cell in particular.
TEST_F(MailDialogTest, AnIndexSheetIsPaperWhiteRoundItsPhoto) {
    // The sheet is a JPEG: its blocks of 16 pixels (colour is kept at half the resolution) that hold an edge
    // of the photo ring.
    constexpr int kJpegBand = 16;
    const std::array<BYTE, 3> red{200, 40, 40};
    Put("send_as", "index_sheet");
    Put("index_print\\page_size", "0");
    Put("index_print\\page_layout", "0");
    Put("index_print\\use_caption", "0");
    Put("output_jpeg_quality", "90");
    AddPhoto("IMG_1.jpg", 320, 240, red);
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    const std::vector<Attachment> parts = Attachments();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "index.jpg");
    const auto sheet = ReadSavedJpeg(parts[0].path);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->width, 640);
    ASSERT_EQ(sheet->height, 480);
    const kvtest::PixelBox photo{10, 67, 470, 413};
    const auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * sheet->width + x) * 3;
        return std::array<int, 3>{sheet->rgb[i], sheet->rgb[i + 1], sheet->rgb[i + 2]};
    };
    const kvtest::OffWhite off =
        kvtest::OffWhiteOutside(sheet->width, sheet->height, at, {photo.Grown(kJpegBand)}, 250);
    EXPECT_EQ(off.count, 0) << "outside the photo: " << off;
    for (const auto& [x, y] : {std::pair{(photo.left + photo.right) / 2, (photo.top + photo.bottom) / 2},
                               {photo.left + kJpegBand, photo.top + kJpegBand},
                               {photo.right - 1 - kJpegBand, photo.bottom - 1 - kJpegBand}}) {
        const std::array<int, 3> shown = at(x, y);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shown[k], red[k], 6) << "the photo at " << x << "," << y << " channel " << k;
    }
}

// The sheet's only photo cannot be read: the sheet is not made, the user is told, and nothing is mailed
// (a sheet with a grey box in its place would be).
TEST_F(MailDialogTest, AnIndexSheetWhosePhotoCannotBeReadIsToldAndNotMailed) {
    Put("send_as", "index_sheet");
    Put("index_print\\page_size", "0");
    Put("index_print\\page_layout", "0");
    const KvwItemId broken = AddPhoto("/c/broken.jpg", 320, 240, {10, 10, 10}, false);
    m_host->SetScript(kFullImageRequest, [&](const CHostRequest& request) {
        // The host says the picture is ready without having it.
        if (static_cast<DWORD>(request.words[0]) == KvwItemIdLow(broken))
            return CHostReply{kKvwOk,
                              {CScriptedHost::CompletionOf(request, KvwHostMessage::kFullImageReady)}};
        return m_host->DefaultReply(request);
    });
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); },
               [](HWND dialog) { return IsWindowEnabled(dialog) && Click(dialog, IDCANCEL); }});
    const std::vector<std::wstring> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], L"An index sheet could not be prepared for the e-mail.");
    EXPECT_TRUE(Outbox().empty()) << "nothing was mailed";
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path()))
        EXPECT_NE(entry.path().extension(), ".jpg") << "no sheet is left behind: " << entry.path();
}

TEST_F(MailDialogTest, TwoPicturesOfOneBaseNameAndOneThatFails) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "0");
    AddPhoto("/a/IMG_0001.jpg", 320, 240, {250, 250, 250});
    AddPhoto("/b/IMG_0001.jpg", 320, 240, {10, 10, 10});
    AddPhoto("/c/broken.jpg", 320, 240, {10, 10, 10}, false);
    AddPhoto("", 200, 100, {120, 120, 120});
    const DWORD broken = KvwItemIdLow(m_ids[2]);
    m_host->SetScript(kFullImageRequest, [&](const CHostRequest& request) {
        // The host says the picture is ready without having it.
        if (static_cast<DWORD>(request.words[0]) == broken)
            return CHostReply{kKvwOk,
                              {CScriptedHost::CompletionOf(request, KvwHostMessage::kFullImageReady)}};
        return m_host->DefaultReply(request);
    });
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"A picture could not be prepared for the e-mail."});
    ExpectJpegs(Attachments(), {"IMG_0001.jpg", "IMG_0001_001.jpg", "image.jpg"},
                {{160, 120}, {160, 120}, {160, 80}}, {{250, 250, 250}, {10, 10, 10}, {120, 120, 120}}, 80);
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path()))
        EXPECT_NE(entry.path().filename(), "broken.jpg") << "the failed file is not left behind";
}

TEST(MailAttachmentNameTest, EveryPictureGetsANameTheTemporaryFolderCanHold) {
    const struct {
        const wchar_t* itemPath;
        const wchar_t* base;
    } cases[] = {{L"C:\\Pictures\\Sunset...jpg", L"Sunset"},
                 {L"/home/user/a..b.jpg", L"a.b"},
                 {L"/p/IMG_1.jpg", L"IMG_1"},
                 {L"/p/x.tar.gz", L"x.tar"},
                 {L"/p/.hidden.jpg", L"hidden"},
                 {L"/p/..jpg", L"image"},
                 {L"/p/...", L"image"},
                 {L"noextension", L"noextension"},
                 {L"", L"image"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(CMailDlg::AttachmentBaseName(TString(c.itemPath))), c.base) << c.itemPath;
}

TEST_F(MailDialogTest, PicturesWithDotsInTheirNamesAreMailedToo) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "0");
    AddPhoto("/p/Sunset...jpg", 320, 240, {220, 120, 40});
    AddPhoto("/p/a..b.jpg", 320, 240, {40, 120, 220});
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); }});
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ExpectJpegs(Attachments(), {"Sunset.jpg", "a.b.jpg"}, {{160, 120}, {160, 120}},
                {{220, 120, 40}, {40, 120, 220}}, 80);
}

TEST_F(MailDialogTest, APictureThatCannotBeQueuedIsNamedAndNothingIsMailed) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "0");
    // No file system takes a name of 300 characters.
    const std::string longName = std::string(300, 'x') + ".jpg";
    AddPhoto("/p/IMG_1.jpg", 320, 240, {10, 200, 10});
    AddPhoto("/p/" + longName, 320, 240, {200, 10, 10});
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); },
               [&](HWND dialog) {
                   EXPECT_TRUE(IsWindowEnabled(dialog)) << "the dialog stays open for another try";
                   return Click(dialog, IDCANCEL);
               }});
    EXPECT_EQ(Boxes(),
              std::vector<std::wstring>{L"These pictures could not be prepared, so nothing was sent: " +
                                        std::wstring(longName.begin(), longName.end())});
    EXPECT_TRUE(Outbox().empty());
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path()))
        EXPECT_NE(entry.path().extension(), ".jpg") << "no attachment is left behind: " << entry.path();
}

// The preview as it shows a one-coloured photo: the extent of the photo's colour and how many pixels of
// white page show beside it.
struct ShownPreview {
    LONG photoWidth = 0;
    LONG photoHeight = 0;
    int whitePixels = 0;
};
ShownPreview MeasurePreview(HWND control, const std::array<BYTE, 3>& photo) {
    LONG width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    ShownPreview shown;
    if (!WinGdiTest::ReadWindowPixels(control, &width, &height, &argb))
        return shown;
    LONG left = width, top = height, right = -1, bottom = -1;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const std::uint32_t p = argb[static_cast<std::size_t>(y) * width + x];
            const int rgb[3] = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                                static_cast<int>(p & 0xFF)};
            if ((p & 0xFFFFFF) == 0xFFFFFF)
                ++shown.whitePixels;
            if (std::abs(rgb[0] - photo[0]) + std::abs(rgb[1] - photo[1]) + std::abs(rgb[2] - photo[2]) <
                24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    shown.photoWidth = right < left ? 0 : right - left + 1;
    shown.photoHeight = bottom < top ? 0 : bottom - top + 1;
    return shown;
}

// The preview shows each picture as it is sent at 640 x 480: in its attachment's own proportions, and no
// band of white page above and below a landscape photo, beside a portrait one or round a small one.
TEST_F(MailDialogTest, ThePreviewShowsEachPictureInItsAttachmentsProportionsWithoutBands) {
    const std::array<BYTE, 3> red{200, 40, 40};
    const struct {
        const char* what;
        LONG width, height;
        double attached; // the attachment's width over its height
    } cases[] = {
        {"smaller than the box, sent at its own size", 320, 240, 320.0 / 240},
        {"landscape of 3:2, sent 640 x 427", 1500, 1000, 640.0 / 427},
        {"portrait of 2:3, sent 320 x 480", 1000, 1500, 320.0 / 480},
    };
    for (const auto& c : cases) {
        Put("send_as", "individual");
        Put("image_attachments\\image_size", "2");
        AddPhoto("/p/photo.jpg", c.width, c.height, red);
        Start();
        ShownPreview shown;
        RunDialog({[&](HWND dialog) {
            const HWND preview = GetDlgItem(dialog, CMailDlg::kPreviewArea);
            if (SendMessageW(preview, kPageShownQuery, 0, 0) != 1)
                return false;
            shown = MeasurePreview(preview, red);
            return Click(dialog, IDCANCEL);
        }});
        ASSERT_GT(shown.photoHeight, 0) << c.what;
        EXPECT_NEAR(static_cast<double>(shown.photoWidth) / shown.photoHeight, c.attached, 0.02 * c.attached)
            << c.what;
        EXPECT_EQ(shown.whitePixels, 0) << c.what;
        EXPECT_TRUE(Outbox().empty());
        StartOver();
    }
}

TEST_F(MailDialogTest, CancelWhileSavingThenAFreshSend) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "1");
    AddPhoto("/p/IMG_1.jpg", 640, 480, {100, 150, 200}, false);
    AddPhoto("/p/IMG_2.jpg", 640, 480, {200, 150, 100}, false);
    bool hold = true;
    int asked = 0;
    m_host->SetScript(kFullImageRequest, [&](const CHostRequest& request) {
        ++asked;
        return hold ? CHostReply{kKvwOk, {}} : m_host->DefaultReply(request);
    });
    Start();
    RunDialog({[](HWND dialog) { return Click(dialog, CMailDlg::kSendButton); },
               [&](HWND dialog) {
                   if (asked == 0)
                       return false;
                   EXPECT_FALSE(IsWindowEnabled(dialog)) << "the progress dialog holds the dialog";
                   PostMessageW(dialog, kProgressCancelledMessage, 0, 0);
                   return true;
               },
               [&](HWND dialog) {
                   if (!IsWindowEnabled(dialog))
                       return false;
                   EXPECT_TRUE(Outbox().empty());
                   EXPECT_FALSE(Stored("Show_more_options")) << "nothing saved without a hand-over";
                   hold = false;
                   return Click(dialog, CMailDlg::kSendButton);
               }});
    EXPECT_TRUE(Boxes().empty());
    ExpectJpegs(Attachments(), {"IMG_1.jpg", "IMG_2.jpg"}, {{320, 240}, {320, 240}},
                {{100, 150, 200}, {200, 150, 100}}, 80);
}

TEST_F(MailDialogTest, ARestrictedHostOffersNoFullSizeAndNoIndexSheets) {
    m_host->Panes().SetNumber(TUserOptions::kRestrictedHostNumber);
    Put("send_as", "index_sheet");
    Put("image_attachments\\image_size", "7");
    AddPhoto("/p/IMG_1.jpg", 640, 480, {1, 2, 3});
    Start();
    RunDialog({[](HWND dialog) {
        EXPECT_FALSE(Enabled(dialog, CMailDlg::kSendAsCombo));
        EXPECT_EQ(Selected(dialog, CMailDlg::kSendAsCombo), 0) << "read as individual pictures";
        EXPECT_EQ(Count(dialog, CMailDlg::kSizeCombo), 7) << "no full size";
        EXPECT_EQ(Selected(dialog, CMailDlg::kSizeCombo), 2) << "a stored full size acts as 640 x 480";
        EXPECT_FALSE(Enabled(dialog, CMailDlg::kPreviousPage)) << "one page: both page buttons disabled";
        EXPECT_FALSE(Enabled(dialog, CMailDlg::kNextPage));
        return Click(dialog, IDCANCEL);
    }});
    EXPECT_TRUE(Outbox().empty());
    EXPECT_FALSE(Stored("Show_more_options")) << "nothing saved without a hand-over";
}

TEST_F(MailDialogTest, WithoutAMailProgramTheDialogSaysSoAndCloses) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegMailProfileKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const char zero[] = "0";
    ASSERT_EQ(RegSetValueExA(key, "MAPI", 0, REG_SZ, reinterpret_cast<const BYTE*>(zero), 2), ERROR_SUCCESS);
    RegCloseKey(key);
    AddPhoto("/p/IMG_1.jpg", 64, 48, {1, 2, 3});
    Start();
    RunDialog({});
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"No e-mail program is set up."});
}

TEST_F(MailDialogTest, OptionsOutOfRangeActAsTheFirstSizesAndTheEstimateFollowsTheSize) {
    Put("send_as", "individual");
    Put("image_attachments\\image_size", "12");
    Put("index_print\\page_size", "9");
    AddPhoto("/p/IMG_1.jpg", 4000, 3000, {1, 2, 3});
    Start();
    RunDialog({[](HWND dialog) {
        EXPECT_EQ(Selected(dialog, CMailDlg::kSizeCombo), 1)
            << "an image size past the table acts as 320 x 240";
        const std::wstring smallest = Text(dialog, CMailDlg::kEstimateLabel);
        EXPECT_EQ(smallest.rfind(L"Attachments: about ", 0), 0u) << "320 x 240 at quality 80";
        Choose(dialog, CMailDlg::kSizeCombo, 6);
        const std::wstring largest = Text(dialog, CMailDlg::kEstimateLabel);
        EXPECT_GT(std::stod(largest.substr(largest.find(L"about ") + 6)),
                  std::stod(smallest.substr(smallest.find(L"about ") + 6)))
            << "2048 x 1536 costs more than 320 x 240";
        Choose(dialog, CMailDlg::kSendAsCombo, 1);
        EXPECT_EQ(Count(dialog, CMailDlg::kSizeCombo), 4);
        EXPECT_EQ(Selected(dialog, CMailDlg::kSizeCombo), 0)
            << "a page size past the table acts as 640 x 480";
        return Click(dialog, IDCANCEL);
    }});
}

TEST_F(MailDialogTest, ASmallerPageSizeLimitsTheLayout) {
    Put("send_as", "index_sheet");
    Put("index_print\\page_size", "3");
    Put("index_print\\page_layout", "20");
    for (int i = 1; i <= 3; ++i)
        AddPhoto("/p/IMG_" + std::to_string(i) + ".jpg", 64, 48, {9, 9, 9});
    Start();
    RunDialog({[](HWND dialog) {
        EXPECT_EQ(Count(dialog, CMailDlg::kLayoutCombo), 21);
        EXPECT_EQ(Selected(dialog, CMailDlg::kLayoutCombo), 20);
        EXPECT_TRUE(Enabled(dialog, CMailDlg::kSendAsCombo));
        Choose(dialog, CMailDlg::kSizeCombo, 0);
        EXPECT_EQ(Count(dialog, CMailDlg::kLayoutCombo), 8);
        EXPECT_EQ(Selected(dialog, CMailDlg::kLayoutCombo), 7);
        return Click(dialog, IDCANCEL);
    }});
}

// What the labels say of the selection: the pictures counted, one in the singular, and the attachments'
// size as the mail will carry them, in kB below a megabyte. Worked by hand from what the dialog counts a
// picture as: a JPEG's tables (625 bytes) and, as a typical photo takes, 0.2 bytes a pixel at quality 80
// and 0.8 at 100, in base64 of 4 characters for 3 bytes with a CR LF ending each line of at most 76.
TEST_F(MailDialogTest, TheLabelsCountThePicturesAndGiveTheAttachmentsSizeInItsUnit) {
    const struct {
        const char* what;
        int photos;
        LONG width, height;
        const char* size; // the attachment size's index: 2 is 640 x 480, 5 is 1600 x 1200
        const char* quality;
        const wchar_t* count;
        const wchar_t* estimate;
    } cases[] = {
        // 625 bytes: 836 characters in 11 lines, 858 bytes.
        {"one photo of one pixel", 1, 1, 1, "2", "80", L"1 picture selected", L"Attachments: about 1 kB"},
        // 625 + 2700 x 0.2 = 1165 bytes: 1556 characters in 21 lines, 1598 bytes; two, 3196: 3.1 kB.
        {"two small photos", 2, 60, 45, "2", "80", L"2 pictures selected", L"Attachments: about 3 kB"},
        // 625 + 1920000 x 0.8 bytes: 2048836 characters in 26959 lines, 2102754 bytes: 2.005 MB.
        {"one photo at 1600 x 1200, best quality", 1, 1600, 1200, "5", "100", L"1 picture selected",
         L"Attachments: about 2.0 MB"},
    };
    for (const auto& c : cases) {
        Put("send_as", "individual");
        Put("image_attachments\\image_size", c.size);
        Put("output_jpeg_quality", c.quality);
        for (int k = 0; k < c.photos; ++k)
            AddPhoto("/p/IMG_" + std::to_string(k) + ".jpg", c.width, c.height, {90, 90, 90});
        Start();
        std::wstring count, estimate;
        RunDialog({[&](HWND dialog) {
            count = Text(dialog, CMailDlg::kCountLabel);
            estimate = Text(dialog, CMailDlg::kEstimateLabel);
            return Click(dialog, IDCANCEL);
        }});
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(estimate, c.estimate) << c.what;
        StartOver();
    }
}

} // namespace
