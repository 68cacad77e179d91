// The print and mail dialogs and the design's window as module-demo pictures them, read as a person would:
// where the controls of the dialog templates are (at their pixel positions in the client area, which starts
// below the frame's border and caption bar; a combo box whose list drops down as high as its field), every
// shown one inside the dialog and none over another; every text and caption drawn; the preview showing the
// photo upright; and the page label reading as the text "Page 1 of N" drawn alone in the dialog's font.
#include "ModuleDemoRun.h"

#include "platform/host/CHostPhotos.h"
#include "platform/win/WinControls.h"
#include "platform/win/WinDialogTemplate.h"
#include "platform/win/WinGdi.h"
#include "platform/win/WinGdiDraw.h"
#include "platform/win/WinSeams.h"
#include "testing/MimeMessage.h"
#include "testing/TempFolder.h"
#include "testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <iterator>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using demotest::DemoRun;
using demotest::Picture;
using demotest::ReadPicture;
using demotest::RunDemo;
using Rgb = std::array<int, 3>;

WinDialogTemplate::Template ReadTemplate(const std::string& file) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    WinDialogTemplate::Template dialog;
    std::string error;
    EXPECT_TRUE(WinDialogTemplate::Parse(text.str(), dialog, error)) << file << ": " << error;
    return dialog;
}

// A control as the picture shows it: its rectangle in the picture and what it is.
struct Shown {
    int id = 0;
    RECT rect{};
    std::string className;
    DWORD style = 0;
};

bool IsGroupBox(const Shown& c) {
    return c.className == "Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool DropsDown(const WinDialogTemplate::Control& c) {
    const DWORD kind = c.style & CBS_DROPDOWNLIST;
    return c.className == "ComboBox" && (kind == CBS_DROPDOWN || kind == CBS_DROPDOWNLIST);
}

// The template's controls but those hidden, where the picture shows them (client: where the client
// area starts), with the rectangles the dialog's own layout gives some of them in place of the template's.
std::vector<Shown> ShownControls(const WinDialogTemplate::Template& dialog, POINT client,
                                 const std::set<int>& hidden, const std::vector<Shown>& moved = {}) {
    std::vector<Shown> shown;
    for (const WinDialogTemplate::Control& c : dialog.controls) {
        if (hidden.count(c.id) || !(c.style & WS_VISIBLE))
            continue;
        const LONG height = DropsDown(c) ? std::min(c.height, kComboFieldHeight) : c.height;
        Shown s{c.id, RECT{c.x, c.y, c.x + c.width, c.y + height}, c.className, c.style};
        for (const Shown& m : moved)
            if (m.id == c.id)
                s.rect = m.rect;
        OffsetRect(&s.rect, client.x, client.y);
        shown.push_back(s);
    }
    return shown;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Inside the client area, and no two over each other but a control wholly inside a group box.
void ExpectLaidOut(const std::vector<Shown>& shown, const RECT& client, const std::string& what) {
    for (const Shown& c : shown)
        EXPECT_TRUE(Contains(client, c.rect))
            << what << ": control " << c.id << " (" << c.rect.left << ", " << c.rect.top << ", "
            << c.rect.right << ", " << c.rect.bottom << ") leaves the dialog";
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t k = i + 1; k < shown.size(); ++k) {
            const Shown& a = shown[i];
            const Shown& b = shown[k];
            if (!Overlap(a.rect, b.rect))
                continue;
            const bool framed =
                (IsGroupBox(a) && Contains(a.rect, b.rect)) || (IsGroupBox(b) && Contains(b.rect, a.rect));
            EXPECT_TRUE(framed) << what << ": controls " << a.id << " and " << b.id << " overlap";
        }
}

// A combo box's white field ends where the picture says it does: just below it, unless another control is
// there, lies the dialog, not more of the field.
void ExpectCombosEndAtTheirFields(const Picture& picture, const std::vector<Shown>& shown,
                                  const std::string& what) {
    for (const Shown& c : shown) {
        if (c.className != "ComboBox")
            continue;
        const POINT below{c.rect.left + 4, c.rect.bottom + 1};
        const bool covered = std::any_of(shown.begin(), shown.end(), [&](const Shown& other) {
            return &other != &c && !IsGroupBox(other) && PtInRect(&other.rect, below);
        });
        if (!covered) {
            EXPECT_NE(picture.At(below.x, below.y), (Rgb{255, 255, 255}))
                << what << ": combo box " << c.id << " is higher than its field";
        }
    }
}

// Text is drawn in the window text colour (black), or grey while its control is disabled; a group box's
// caption is looked for over its frame line, which is grey, so only black counts there.
constexpr int kInkLevel = 150;
constexpr int kBlackInkLevel = 48;

struct Ink {
    int pixels = 0;
    int right = -1; // the rightmost column with ink
};

Ink InkIn(const Picture& picture, RECT area, int level = kInkLevel) {
    Ink ink;
    for (LONG y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, picture.height); ++y)
        for (LONG x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, picture.width); ++x) {
            const Rgb p = picture.At(x, y);
            if (std::max({p[0], p[1], p[2]}) < level) {
                ++ink.pixels;
                ink.right = std::max<int>(ink.right, x);
            }
        }
    return ink;
}

// Where a control's text goes: a push button's inside its bevel, a check box's right of its box, a group
// box's along its top edge, a static's the whole control.
RECT TextArea(const Shown& c) {
    RECT r = c.rect;
    const DWORD type = c.style & BS_TYPEMASK;
    if (c.className == "Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON))
        InflateRect(&r, -3, -3);
    else if (c.className == "Button" && type == BS_AUTOCHECKBOX)
        r.left += 18;
    else if (IsGroupBox(c))
        r.bottom = r.top + 16;
    return r;
}

// A static this high or higher wraps its text onto a second line.
constexpr LONG kTwoLineHeight = 30;

// Every text shown: it has ink, and (for a static's left-aligned text) the ink stops short of its right
// edge, as a text that fits on its one line does, or of its bottom edge, as a text wrapped onto the lines
// it has room for does.
void ExpectTextsDrawn(const Picture& picture, const std::vector<Shown>& shown, const std::set<int>& texts,
                      const std::string& what) {
    for (const Shown& c : shown) {
        if (!texts.count(c.id))
            continue;
        const RECT area = TextArea(c);
        const Ink ink = InkIn(picture, area, IsGroupBox(c) ? kBlackInkLevel : kInkLevel);
        EXPECT_GE(ink.pixels, 8) << what << ": no text drawn in control " << c.id;
        if (c.className != "Static" || (c.style & 0x3) != SS_LEFT)
            continue;
        if (area.bottom - area.top < kTwoLineHeight) {
            EXPECT_LT(ink.right, area.right - 2) << what << ": the text of control " << c.id << " is cut off";
        } else {
            const RECT foot{area.left, area.bottom - 2, area.right, area.bottom};
            EXPECT_EQ(InkIn(picture, foot).pixels, 0)
                << what << ": the text of control " << c.id << " is cut off";
        }
    }
}

// The template's controls that carry a text.
std::set<int> TemplateTexts(const WinDialogTemplate::Template& dialog) {
    std::set<int> ids;
    for (const WinDialogTemplate::Control& c : dialog.controls)
        if (!c.text.empty())
            ids.insert(c.id);
    return ids;
}

const Shown* Find(const std::vector<Shown>& shown, int id) {
    for (const Shown& c : shown)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The text alone, drawn by a static of the label's size and style in the template's font (its points at
// the screen's resolution), over the dialog face; compared pixel by pixel with the label in the picture.
int DifferingPixels(const Picture& picture, const Shown& label, const WinDialogTemplate::Template& dialog,
                    const std::wstring& text) {
    const LONG width = label.rect.right - label.rect.left;
    const LONG height = label.rect.bottom - label.rect.top;
    HWND alone = CreateWindowExW(0, L"Static", text.c_str(), WS_POPUP | WS_VISIBLE | (label.style & 0x3), 0,
                                 0, width, height, nullptr, nullptr, nullptr, nullptr);
    LOGFONTW logical{};
    logical.lfHeight = -MulDiv(dialog.fontPoints, static_cast<int>(WinSeams::ScreenDpi()), 72);
    logical.lfWeight = FW_NORMAL;
    const std::wstring face(dialog.fontFace.begin(), dialog.fontFace.end());
    std::wcsncpy(logical.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&logical);
    SendMessageW(alone, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    UpdateWindow(alone);
    LONG w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    WinGdiTest::ReadWindowPixels(alone, &w, &h, &pixels);
    DestroyWindow(alone);
    DeleteObject(font);
    if (w != width || h != height)
        return static_cast<int>(width * height);
    const COLORREF face3d = GetSysColor(COLOR_BTNFACE);
    int differing = 0;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            const int alpha = static_cast<int>(p >> 24);
            // Premultiplied: over the dialog face.
            const Rgb expected{static_cast<int>(p >> 16 & 0xFF) + GetRValue(face3d) * (255 - alpha) / 255,
                               static_cast<int>(p >> 8 & 0xFF) + GetGValue(face3d) * (255 - alpha) / 255,
                               static_cast<int>(p & 0xFF) + GetBValue(face3d) * (255 - alpha) / 255};
            const Rgb got = picture.At(label.rect.left + x, label.rect.top + y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - expected[c]) > 2) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

// The control reads the text exactly, as it is drawn alone.
void ExpectReads(const Picture& picture, const std::vector<Shown>& shown, int id,
                 const WinDialogTemplate::Template& dialog, const std::wstring& text,
                 const std::string& what) {
    const Shown* label = Find(shown, id);
    ASSERT_TRUE(label) << what << ": no control " << id;
    EXPECT_EQ(DifferingPixels(picture, *label, dialog, text), 0)
        << what << ": control " << id << " does not read \"" << std::string(text.begin(), text.end()) << "\"";
}

// The label reads the text, and not its neighbours.
void ExpectLabelReads(const Picture& picture, const Shown& label, const WinDialogTemplate::Template& dialog,
                      int count, const std::string& what) {
    const auto reads = [&](int page, int pages) {
        return DifferingPixels(picture, label, dialog,
                               L"Page " + std::to_wstring(page) + L" of " + std::to_wstring(pages));
    };
    EXPECT_EQ(reads(1, count), 0) << what << ": the page label does not read \"Page 1 of " << count << "\"";
    EXPECT_GT(reads(1, count + 1), 0) << what;
    EXPECT_GT(reads(2, count), 0) << what;
}

// Which way the arrow on a page button points: the arrow is the darkest part of the face in the middle of
// the button (a disabled one greyed, but still darker than its face), and a triangle is tallest at its
// base. 1 right, -1 left, 0 no arrow.
int ArrowOn(const Picture& picture, const Shown& button) {
    const int cx = (button.rect.left + button.rect.right) / 2,
              cy = (button.rect.top + button.rect.bottom) / 2;
    constexpr int kReach = 7, kShade = 16;
    const auto level = [&](int x, int y) {
        const Rgb p = picture.At(x, y);
        return std::max({p[0], p[1], p[2]});
    };
    int darkest = 255, lightest = 0;
    for (int y = cy - kReach; y < cy + kReach; ++y)
        for (int x = cx - kReach; x < cx + kReach; ++x) {
            darkest = std::min(darkest, level(x, y));
            lightest = std::max(lightest, level(x, y));
        }
    if (lightest - darkest < 2 * kShade)
        return 0;
    int first = -1, last = -1, firstHeight = 0, lastHeight = 0;
    for (int x = cx - kReach; x < cx + kReach; ++x) {
        int height = 0;
        for (int y = cy - kReach; y < cy + kReach; ++y)
            height += level(x, y) <= darkest + kShade ? 1 : 0;
        if (height == 0)
            continue;
        if (first < 0) {
            first = x;
            firstHeight = height;
        }
        last = x;
        lastHeight = height;
    }
    if (last - first < 3)
        return 0;
    return firstHeight > lastHeight ? 1 : firstHeight < lastHeight ? -1 : 0;
}

void ExpectPageArrows(const Picture& picture, const std::vector<Shown>& shown, const std::string& what) {
    EXPECT_EQ(ArrowOn(picture, *Find(shown, 1001)), -1) << what << ": the previous-page button's arrow";
    EXPECT_EQ(ArrowOn(picture, *Find(shown, 1002)), 1) << what << ": the next-page button's arrow";
}

// The dialog's picture from a demo's second line, with its client area where the frame puts it.
struct DialogPicture {
    Picture picture;
    POINT client{};
    RECT clientRect{};
};

std::optional<DialogPicture> DialogOf(const DemoRun& run, const std::string& expectedPath,
                                      const WinDialogTemplate::Template& dialog) {
    EXPECT_EQ(run.code, 0) << run.said;
    if (run.lines.size() < 2) {
        ADD_FAILURE() << "the demo names no picture: " << run.said;
        return std::nullopt;
    }
    EXPECT_EQ(run.lines[1], expectedPath);
    std::optional<Picture> picture = ReadPicture(run.lines[1]);
    if (!picture) {
        ADD_FAILURE() << run.lines[1] << " is no PNG";
        return std::nullopt;
    }
    DialogPicture shown{
        *picture, POINT{WinGdi::kFrameBorder, WinGdi::kFrameBorder + WinGdi::kCaptionHeight}, {}};
    shown.clientRect =
        RECT{shown.client.x, shown.client.y, shown.client.x + dialog.width, shown.client.y + dialog.height};
    EXPECT_EQ(picture->width, dialog.width + 2 * WinGdi::kFrameBorder);
    EXPECT_EQ(picture->height, dialog.height + 2 * WinGdi::kFrameBorder + WinGdi::kCaptionHeight);
    // The frame's caption bar carries the dialog's title, in the caption text colour (white).
    int title = 0;
    for (LONG y = WinGdi::kFrameBorder; y < shown.client.y; ++y)
        for (LONG x = 0; x < picture->width; ++x) {
            const Rgb p = picture->At(x, y);
            title += std::min({p[0], p[1], p[2]}) > 200 ? 1 : 0;
        }
    EXPECT_GE(title, 8) << "no title in the caption bar";
    return shown;
}

// The photo in the preview control (inside its 2-pixel frame).
demotest::ShownPhoto PhotoIn(const Picture& picture, const Shown& preview) {
    return demotest::FindPhoto([&](int x, int y) { return picture.At(x, y); }, preview.rect.left + 2,
                               preview.rect.top + 2, preview.rect.right - 2, preview.rect.bottom - 2);
}

// The print dialog's template; in a standard print neither the easy index print's columns nor the advanced
// index print's item size shows.
const std::set<int> kPrintHidden = {1045, 1046, 1073, 1074, 1075, 1076, 1077,
                                    1078, 1047, 1048, 1049, 1050, 1051, 1052};
// Texts the dialog writes: the page label, the printer, the paper, the caption and the imprint.
const std::set<int> kPrintTexts = {1003, 1007, 1009, 1042, 1043};

TEST(DialogPicture, ThePrintDialogShowsEveryControlInPlaceWithItsTextThePhotoAndPageOneOfThree) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder out;
    const WinDialogTemplate::Template dialog = ReadTemplate("print_plugin/lang/KvtPrintDialog.dlg");
    const DemoRun run = RunDemo("print", out.Path(), {});
    const auto shown = DialogOf(run, (fs::path(out.Path()) / "print-dialog.png").string(), dialog);
    ASSERT_TRUE(shown);
    const std::vector<Shown> controls = ShownControls(dialog, shown->client, kPrintHidden);
    ExpectLaidOut(controls, shown->clientRect, "print dialog");
    ExpectCombosEndAtTheirFields(shown->picture, controls, "print dialog");
    std::set<int> texts = TemplateTexts(dialog);
    texts.insert(kPrintTexts.begin(), kPrintTexts.end());
    ExpectTextsDrawn(shown->picture, controls, texts, "print dialog");

    // The first photo, red and wider than high, upright on page 1 of 3.
    const Shown* preview = Find(controls, 1000);
    ASSERT_TRUE(preview);
    const demotest::ShownPhoto photo = PhotoIn(shown->picture, *preview);
    ASSERT_GT(photo.width, 0) << "the preview shows no photo";
    EXPECT_NEAR(static_cast<double>(photo.width) / photo.height, 1.5, 0.06);
    const Rgb centre = shown->picture.At(preview->rect.left + (preview->rect.right - preview->rect.left) / 2,
                                         preview->rect.top + (preview->rect.bottom - preview->rect.top) / 2);
    const Rgb red{220, 40, 40};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(centre[c], red[c], 24) << "the preview's centre, channel " << c;
    ExpectLabelReads(shown->picture, *Find(controls, 1003), dialog, 3, "print dialog");
    ExpectPageArrows(shown->picture, controls, "print dialog");
}

TEST(DialogPicture, ThePrintDialogsPreviewShowsAPhonePhotoUpright) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder photos, out;
    const WinDialogTemplate::Template dialog = ReadTemplate("print_plugin/lang/KvtPrintDialog.dlg");
    const DemoRun run = RunDemo("print", out.Path(), demotest::WritePhonePhotos(photos, {6, 3}));
    const auto shown = DialogOf(run, (fs::path(out.Path()) / "print-dialog.png").string(), dialog);
    ASSERT_TRUE(shown);
    const std::vector<Shown> controls = ShownControls(dialog, shown->client, kPrintHidden);
    demotest::ExpectUprightPortrait(PhotoIn(shown->picture, *Find(controls, 1000)), 30, "print preview");
    ExpectLabelReads(shown->picture, *Find(controls, 1003), dialog, 2, "print dialog");
}

// The mail dialog's template with the pictures sent one by one and the more options hidden: the quality
// and index-sheet controls do not show; the frame ends below its top by its margin and one and a half of its
// button's height, the button sits that high above the frame's bottom, and the preview reaches down to its
// margin above the row of its page buttons.
const std::set<int> kMailHidden = {1012, 1029, 1015, 1020, 1021, 1022, 1023, 1024, 1025};
// Texts the dialog writes: the page label, the count, the mail program, the estimate and the button's.
const std::set<int> kMailTexts = {1003, 1007, 1017, 1018, 1016};

std::vector<Shown> MailLayout(const WinDialogTemplate::Template& dialog) {
    std::vector<Shown> moved;
    const auto of = [&](int id) {
        for (const WinDialogTemplate::Control& c : dialog.controls)
            if (c.id == id)
                return c;
        return WinDialogTemplate::Control{};
    };
    const WinDialogTemplate::Control frame = of(1006), button = of(1016), preview = of(1000);
    const LONG margin = 8;
    const LONG row = std::min({of(1001).y, of(1002).y, of(1003).y});
    const LONG bottom = frame.y + margin + button.height * 3 / 2;
    moved.push_back(Shown{1006, RECT{frame.x, frame.y, frame.x + frame.width, bottom}, {}, 0});
    moved.push_back(Shown{1016,
                          RECT{button.x, bottom - button.height * 3 / 2, button.x + button.width,
                               bottom - button.height * 3 / 2 + button.height},
                          {},
                          0});
    moved.push_back(Shown{1000, RECT{preview.x, preview.y, preview.x + preview.width, row - margin}, {}, 0});
    return moved;
}

TEST(DialogPicture, TheMailDialogShowsEveryControlInPlaceWithItsTextThePhotoAndPageOneOfTwo) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder photos, out;
    const WinDialogTemplate::Template dialog = ReadTemplate("mail_plugin/lang/KvtEmailDialog.dlg");
    const DemoRun run = RunDemo("mail", out.Path(), demotest::WritePhonePhotos(photos, {6, 8}));
    const auto shown = DialogOf(run, (fs::path(out.Path()) / "mail-dialog.png").string(), dialog);
    ASSERT_TRUE(shown);
    const std::vector<Shown> controls = ShownControls(dialog, shown->client, kMailHidden, MailLayout(dialog));
    ExpectLaidOut(controls, shown->clientRect, "mail dialog");
    ExpectCombosEndAtTheirFields(shown->picture, controls, "mail dialog");
    std::set<int> texts = TemplateTexts(dialog);
    for (int id : kMailHidden)
        texts.erase(id);
    texts.insert(kMailTexts.begin(), kMailTexts.end());
    ExpectTextsDrawn(shown->picture, controls, texts, "mail dialog");
    demotest::ExpectUprightPortrait(PhotoIn(shown->picture, *Find(controls, 1000)), 30, "mail preview");
    ExpectLabelReads(shown->picture, *Find(controls, 1003), dialog, 2, "mail dialog");
    ExpectPageArrows(shown->picture, controls, "mail dialog");
    ExpectReads(shown->picture, controls, 1007, dialog, L"2 pictures selected", "mail dialog");
}

// One photo of one pixel: counted in the singular, its attachment (all JPEG tables) sized in whole
// kilobytes as the draft then carries it in base64 (its line before the next delimiter ended too), and the
// preview showing the attachment as it is sent, one square pixel filling the page.
TEST(DialogPicture, TheMailDialogSaysOnePictureOfTheSizeItIsSentAtAndShowsItSquare) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder photos, out;
    const WinDialogTemplate::Template dialog = ReadTemplate("mail_plugin/lang/KvtEmailDialog.dlg");
    const std::array<BYTE, 3> colour{40, 90, 200};
    const std::string pixel = photos.Write("pixel.jpg", CHostPhotos::SolidJpeg(1, 1, colour));
    const DemoRun run = RunDemo("mail", out.Path(), {pixel});
    const auto shown = DialogOf(run, (fs::path(out.Path()) / "mail-dialog.png").string(), dialog);
    ASSERT_TRUE(shown);
    const std::vector<Shown> controls = ShownControls(dialog, shown->client, kMailHidden, MailLayout(dialog));
    std::ifstream draft(run.printed, std::ios::binary);
    const kvtest::MimeMessage mail = kvtest::ParseMime(
        std::string(std::istreambuf_iterator<char>(draft), std::istreambuf_iterator<char>()));
    ASSERT_EQ(mail.parts.size(), 2u) << "the text and the one picture";
    const long kilobytes = std::lround((mail.parts[1].rawBody.size() + 2) / 1024.0);
    ExpectReads(shown->picture, controls, 1007, dialog, L"1 picture selected", "mail dialog");
    ExpectReads(shown->picture, controls, 1018, dialog,
                L"Attachments: about " + std::to_wstring(std::max(kilobytes, 1L)) + L" kB", "mail dialog");
    const Shown* preview = Find(controls, 1000);
    ASSERT_TRUE(preview);
    const demotest::ShownPhoto photo = PhotoIn(shown->picture, *preview);
    ASSERT_GT(photo.width, 100) << "the pixel fills the preview's page";
    EXPECT_NEAR(photo.width, photo.height, 2) << "a square, as the attachment is";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(photo.quarters[0][c], colour[c], 12) << "channel " << c;
}

// The design's window: the host's pane window (640 x 480) with the single-page pane fitting page 1 inside
// its margins of 20, and the properties panel to its right, as large as its template, with its label drawn.
TEST(DialogPicture, TheDesignWindowShowsPageOneInItsPaneBesideThePropertiesPanel) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder out;
    const WinDialogTemplate::Template panel = ReadTemplate("design_module/Module/properties101.dlg");
    const DemoRun run = RunDemo("design", out.Path(), {});
    ASSERT_EQ(run.code, 0) << run.said;
    ASSERT_GE(run.lines.size(), 2u) << run.said;
    EXPECT_EQ(run.lines[1], (fs::path(out.Path()) / "design-window.png").string());
    const std::optional<Picture> picture = ReadPicture(run.lines[1]);
    ASSERT_TRUE(picture);
    const POINT client{WinGdi::kFrameBorder, WinGdi::kFrameBorder + WinGdi::kCaptionHeight};
    const LONG paneWidth = 640, paneHeight = 480;
    EXPECT_EQ(picture->width, paneWidth + panel.width + 2 * WinGdi::kFrameBorder);
    EXPECT_EQ(picture->height, std::max(paneHeight, panel.height) + client.y + WinGdi::kFrameBorder);

    // Page 1 (A4, 2100 x 2970) fitted into 600 x 440: 311 x 440 from (164, 20). Its top box (150 .. 1950
    // across, 150 .. 950 down) shows the first photo's four quadrants upright: red, green, blue, yellow.
    const double scale = 440.0 / 2970;
    const auto at = [&](double pageX, double pageY) {
        return picture->At(client.x + 164 + static_cast<int>(pageX * scale),
                           client.y + 20 + static_cast<int>(pageY * scale));
    };
    const std::array<Rgb, 4> quadrants{{{0xC8, 0, 0}, {0, 0xC8, 0}, {0, 0, 0xC8}, {0xC8, 0xC8, 0}}};
    const std::array<std::pair<double, double>, 4> middles{
        {{600, 350}, {1500, 350}, {600, 750}, {1500, 750}}};
    for (int q = 0; q < 4; ++q) {
        const Rgb got = at(middles[q].first, middles[q].second);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], quadrants[q][c], 16) << "quadrant " << q << " channel " << c;
    }
    EXPECT_EQ(at(1050, 2900), (Rgb{255, 255, 255})) << "the page's foot";

    POINT panelAt{client.x + paneWidth, client.y};
    const std::vector<Shown> controls = ShownControls(panel, panelAt, {});
    ExpectLaidOut(controls, RECT{panelAt.x, panelAt.y, panelAt.x + panel.width, panelAt.y + panel.height},
                  "properties panel");
    ExpectTextsDrawn(*picture, controls, TemplateTexts(panel), "properties panel");

    // The panel's light grey (242) fills its column below its controls down to the client area's last
    // row, across its width.
    const LONG clientBottom = client.y + std::max(paneHeight, panel.height);
    int others = 0;
    for (LONG y = panelAt.y + panel.height; y < clientBottom; ++y)
        for (LONG x = panelAt.x + 1; x < panelAt.x + panel.width; ++x)
            others += picture->At(x, y) == Rgb{242, 242, 242} ? 0 : 1;
    EXPECT_EQ(others, 0) << "the properties panel stops short of the window's bottom";
    EXPECT_EQ(picture->At(panelAt.x + panel.width / 2, clientBottom - 1), (Rgb{242, 242, 242}));
}

} // namespace
