// The camera the sample scene is taken with: for each colour of the scene, the mosaic values whose
// development gives that colour back. Worked out from the development itself: a small probe sample with
// the camera's tags is opened through the exported filter chain in the machine's profile folder, which
// names the camera profile it converts from (generating it there) and the profile it converts to, and
// holds the tables each channel goes through before that conversion; lcms2 then runs the camera profile
// backwards.
#pragma once

#include "platform/pravon/IPravonError.h"
#include "platform/quasel/CKvRawSampleFile.h"

#include <array>
#include <string>
#include <vector>

class CKvSampleSceneCamera {
public:
    static constexpr LONG kComponent = FourCC("mkcm");

    // Develops a probe with the tags and camera model of `sample` (its mosaic and size are not used, nor
    // are stored development settings: the camera's record is what the development as shot makes of it),
    // whose demosaicing multiplies red and blue by the as-shot gains wherever it takes the gains at all.
    // An error names what the development could not set up, such as a missing profile. Like every set-up of
    // a filter chain, not while another one is being set up.
    IPravonError* Probe(const CKvRawSampleFile::Content& sample, double redGain, double blueGain);

    // The profile the development converts the camera's values from, and the one it converts them to,
    // which is also the space of the scene's colours (its sRGB).
    const std::string& GetCameraProfile() const { return m_cameraProfile; }
    const std::string& GetSceneProfile() const { return m_sceneProfile; }

    // The scene (12-bit linear RGB of that space, pixels interleaved) as the camera records it: for every
    // pixel the 12-bit mosaic value each of the three channels holds there. A scene colour the camera
    // cannot reach gets the nearest it can.
    IPravonError* Record(const std::vector<WORD>& scene, std::vector<WORD>* record) const;

private:
    static constexpr int kLevels = 4096;

    // The 16-bit sample reaching the conversion for each 12-bit mosaic value of a channel.
    std::array<std::vector<WORD>, 3> m_response;
    std::string m_cameraProfile;
    std::string m_sceneProfile;
};
