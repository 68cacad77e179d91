// Writes the DNG seeds of the camera raw target that the test writer makes (the others are written by
// testing/write_dng.py): a BaselineExposure, a nearly singular camera calibration, deflated and lossy-JPEG
// image data of flat frames. Usage: camera_raw_corpus <folder>.
#include "CorpusFolder.h"

#include "testing/DngWriter.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace kvtest;

DngContent Frame(std::uint32_t channels, std::uint16_t level) {
    DngContent content;
    content.width = 16;
    content.height = 12;
    content.channels = channels;
    content.white = 4095;
    content.calibrations.push_back({21, {0.70, 0.25, -0.10, -0.30, 1.20, 0.05, 0.02, -0.15, 0.95}});
    content.asShotNeutral = {0.832, 1, 0.932};
    content.samples.assign(std::size_t{content.width} * content.height * channels, level);
    return content;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    if (const int status = OpenCorpusFolder(argc, argv, &folder, "<folder>"))
        return status;
    bool ok = true;
    const auto write = [&](const std::string& name, const DngContent& content) {
        ok = SaveCorpusFile(folder / (name + ".dng"), WriteDng(content).bytes) && ok;
    };
    DngContent baseline = Frame(1, 1000);
    baseline.baselineExposure = 1.0;
    write("baseline-exposure", baseline);
    DngContent crafted = Frame(1, 1000);
    crafted.calibrations[0].cameraCalibration = std::array<double, 9>{
        0.4408433, 0.4954284, -0.0324213, 0.4954284, 0.5610366, 0.0287262, -0.0324213, 0.0287262, 0.9981201};
    write("nearly-singular-calibration", crafted);
    DngContent deflated = Frame(1, 0);
    deflated.coding = DngCoding::kDeflate;
    write("deflate-dark", deflated);
    DngContent lossy = Frame(3, 100);
    lossy.white = 255;
    lossy.coding = DngCoding::kLossyJpeg;
    write("lossy-jpeg-linear", lossy);
    DngContent lossyMosaic = Frame(1, 100);
    lossyMosaic.white = 255;
    lossyMosaic.coding = DngCoding::kLossyJpeg;
    write("lossy-jpeg-mosaic", lossyMosaic);
    return ok ? 0 : 1;
}
