#include "MailPreviewDocument.h"

#include "FileSaveFit.h"
#include "TdocDataSource.h"

#include <memory>

namespace MailPreviewDocument {

graphtypes::TSize_T<LONG> PageSize(const graphtypes::TSize_T<LONG>& attachment) {
    return attachment.cx > 0 || attachment.cy > 0
               ? attachment
               : graphtypes::TSize_T<LONG>(kFullSizeWidth, kFullSizeHeight);
}

graphtypes::TSize_T<LONG> PicturePage(const graphtypes::TSize_T<LONG>& attachment,
                                      const TFileSaveData::TItem& item) {
    graphtypes::TSize_T<LONG> attached;
    if (FileSaveFit::AttachedSize(item.pictureSize, item.designPage, attachment, attached))
        return attached;
    return PageSize(attachment);
}

std::wstring TemplateText(const std::vector<graphtypes::TSize_T<LONG>>& pages, DWORD background) {
    TString colour;
    colour.Format(L"#%02x%02x%02x%02x", background & 0xFF, (background >> 8) & 0xFF,
                  (background >> 16) & 0xFF, (background >> 24) & 0xFF);
    std::wstring slots, text;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const graphtypes::TSize_T<LONG>& page = pages[k];
        TString slot, one;
        slot.Format(L"<mm-object id='%d' type='image'/>", static_cast<int>(k));
        one.Format(L"<page id='%d' cx='%d' cy='%d'><property name='content-alignment'>"
                   L"<attr name='vertical'>c</attr><attr name='horizontal'>c</attr></property>"
                   L"<property name='background'><attr name='color'>%ls</attr></property><item id='1'>"
                   L"<bounding-box x='0' y='0' cx='%d' cy='%d' /><content>"
                   L"<image mime-type='image/jpeg'>#%d/content</image></content></item></page>",
                   static_cast<int>(k + 1), page.cx, page.cy, static_cast<const wchar_t*>(colour), page.cx,
                   page.cy, static_cast<int>(k));
        slots += static_cast<const wchar_t*>(slot);
        text += static_cast<const wchar_t*>(one);
    }
    return L"<?xml version='1.0' encoding='utf-8' ?><template><cluster id='1'><dynObjects>" + slots +
           L"</dynObjects>" + text + L"</cluster></template>";
}

TdocDocument* Create(const graphtypes::TSize_T<LONG>& attachment, DWORD background,
                     const TString& itemDataPath, const std::vector<TFileSaveData::TItem>& items) {
    std::vector<graphtypes::TSize_T<LONG>> pages;
    for (const TFileSaveData::TItem& item : items)
        pages.push_back(PicturePage(attachment, item));
    if (pages.empty())
        pages.push_back(PageSize(attachment));
    const std::wstring text = TemplateText(pages, background);
    const std::unique_ptr<TdocDataSource> layout(
        TdocDataSource::Create2(text.c_str(), static_cast<LONG>(text.size())));
    const std::unique_ptr<TdocDataSource> pictures(TdocDataSource::Create(itemDataPath));
    if (!layout || !pictures)
        return nullptr;
    return TdocDataSource::CreateDocumentFromLTF2(*layout, *pictures);
}

} // namespace MailPreviewDocument
