// A window's pixels composed with its children's: for tests that look at a whole panel, and the picture
// of a top-level window in its frame, as a person would see it on screen.
#include "WinControls.h"
#include "WinGdiDraw.h"
#include "WinGdiInternal.h"

#include "WinUserInternal.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

struct Child {
    HWND window;
    RECT rect; // in the parent's client area
};

std::vector<Child> VisibleChildren(HWND window) {
    std::lock_guard<std::mutex> guard(WinUser::UserLock());
    std::vector<Child> children;
    std::shared_ptr<WinUser::WindowRecord> record = WinUser::FindWindowLocked(window);
    if (!record)
        return children;
    for (HWND child : record->children) {
        std::shared_ptr<WinUser::WindowRecord> c = WinUser::FindWindowLocked(child);
        if (c && (c->style & WS_VISIBLE))
            children.push_back(Child{child, c->rect});
    }
    return children;
}

} // namespace

bool WinGdiTest::ReadComposedPixels(HWND window, LONG* width, LONG* height,
                                    std::vector<std::uint32_t>* pixels) {
    LONG w = 0, h = 0;
    std::vector<std::uint32_t> own;
    if (!ReadWindowPixels(window, &w, &h, &own))
        return false;
    for (const Child& child : VisibleChildren(window)) {
        LONG cw = 0, ch = 0;
        std::vector<std::uint32_t> composed;
        if (!ReadComposedPixels(child.window, &cw, &ch, &composed))
            continue;
        for (LONG y = 0; y < ch; ++y) {
            const LONG ty = child.rect.top + y;
            if (ty < 0 || ty >= h)
                continue;
            for (LONG x = 0; x < cw; ++x) {
                const LONG tx = child.rect.left + x;
                if (tx < 0 || tx >= w)
                    continue;
                std::uint32_t& target = own[static_cast<std::size_t>(ty) * w + tx];
                target = WinGdi::PixelOver(composed[static_cast<std::size_t>(y) * cw + x], target);
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (pixels)
        *pixels = std::move(own);
    return true;
}

namespace {

// The paints the window and its visible descendants still owe, done now, parents first as the screen
// would have them.
void PaintOwed(HWND window) {
    UpdateWindow(window);
    for (const Child& child : VisibleChildren(window))
        PaintOwed(child.window);
}

std::wstring TitleOf(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    return title;
}

// The font a dialog gave its controls, which its title is drawn in too; null (the system font) without
// a child that has one.
HGDIOBJ FontOfControls(HWND window) {
    for (const Child& child : VisibleChildren(window))
        if (const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(child.window, WM_GETFONT, 0, 0)))
            return font;
    return nullptr;
}

} // namespace

bool WinGdi::PictureOfWindow(HWND window, WindowPicture& picture) {
    if (!IsWindow(window) || GetParent(window))
        return false;
    PaintOwed(window);
    LONG width = 0, height = 0;
    std::vector<std::uint32_t> client;
    if (!WinGdiTest::ReadComposedPixels(window, &width, &height, &client))
        return false;
    const std::wstring title = TitleOf(window);
    const LONG captionHeight = title.empty() ? 0 : kCaptionHeight;
    auto surface =
        std::make_shared<WinSurface>(width + 2 * kFrameBorder, height + captionHeight + 2 * kFrameBorder);
    HDC dc = CreateSurfaceDC(surface);
    if (!dc)
        return false;
    RECT all{0, 0, surface->width, surface->height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOWFRAME));
    if (captionHeight > 0) {
        RECT bar{kFrameBorder, kFrameBorder, surface->width - kFrameBorder, kFrameBorder + captionHeight};
        FillRect(dc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
        HGDIOBJ previous = SelectObject(dc, FontOfControls(window));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        // The title starts a little way in, as a caption's does.
        bar.left += captionHeight / 4;
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &bar,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, previous);
    }
    DeleteSurfaceDC(dc);
    picture.width = surface->width;
    picture.height = surface->height;
    picture.client = POINT{kFrameBorder, kFrameBorder + captionHeight};
    picture.pixels = std::move(surface->pixels);
    for (LONG y = 0; y < height && y + picture.client.y < picture.height; ++y)
        for (LONG x = 0; x < width && x + picture.client.x < picture.width; ++x) {
            std::uint32_t& target =
                picture.pixels[static_cast<std::size_t>(y + picture.client.y) * picture.width + x +
                               picture.client.x];
            // What the window left transparent shows the dialog face behind it, never the screen's black.
            target = PixelOver(client[static_cast<std::size_t>(y) * width + x],
                               OpaquePixel(GetSysColor(COLOR_BTNFACE)));
        }
    return true;
}
