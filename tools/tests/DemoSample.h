// The synthetic raw sample of the demo tests: a small one, made by the sample maker into the test's folder.
#pragma once

#include "testing/PravonTestSupport.h"
#include "testing/TempFolder.h"
#include "tools/CKvSampleMaker.h"

#include <gtest/gtest.h>

#include <string>

namespace demotest {

inline std::string MakeSample(const kvtest::TempFolder& folder, const std::string& name, LONG width = 120,
                              LONG height = 90) {
    CKvSampleMaker::Options options;
    options.width = width;
    options.height = height;
    options.samplePath = folder.File(name);
    PravonErrorPtr err(CKvSampleMaker::Make(options));
    EXPECT_FALSE(err) << err->Describe();
    return options.samplePath;
}

} // namespace demotest
