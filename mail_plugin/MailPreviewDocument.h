// The document the mail dialog previews individual pictures with: one page per picture, filled with the
// selection's item data file, each page the attachment the picture is sent as, which its picture fills.
#pragma once

#include "TFileSaveData.h"

#include "plugin_framework/GraphTypes.h"
#include "plugin_framework/TString.h"
#include "plugin_framework/TdocObject.h"

#include "platform/win/wintypes.h"

#include <string>
#include <vector>

namespace MailPreviewDocument {

// The page size that previews the full-size choice, whose attachment size is (0, 0).
constexpr LONG kFullSizeWidth = 800;
constexpr LONG kFullSizeHeight = 600;

// The page of a picture whose attachment's size is not known: the attachment size, or the full-size
// choice's page.
graphtypes::TSize_T<LONG> PageSize(const graphtypes::TSize_T<LONG>& attachment);

// The page a picture is previewed on: its attachment as it is sent (FileSaveFit::AttachedSize), or
// PageSize when that is not known.
graphtypes::TSize_T<LONG> PicturePage(const graphtypes::TSize_T<LONG>& attachment,
                                      const TFileSaveData::TItem& item);

// The template's text for pages of the sizes on the background colour (a colour word whose bytes, low
// byte first, give "#rrggbbaa"): one cluster binding one object to each page in order, whose one box is
// the whole page.
std::wstring TemplateText(const std::vector<graphtypes::TSize_T<LONG>>& pages, DWORD background);

// A new document that the caller owns, or null when either source or the document cannot be made. An
// attachment size without a side above 0 is the full-size choice. The items are the item data file's
// objects in order; without any, every object gets a page of PageSize.
TdocDocument* Create(const graphtypes::TSize_T<LONG>& attachment, DWORD background,
                     const TString& itemDataPath, const std::vector<TFileSaveData::TItem>& items = {});

} // namespace MailPreviewDocument
