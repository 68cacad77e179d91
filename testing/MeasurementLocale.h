// While it lives, the environment names the locale whose measurement of lengths a program follows
// (LC_MEASUREMENT, LC_ALL cleared), as a user's session does: "en_US.UTF-8" measures in inches,
// "en_GB.UTF-8" metrically, "C" as glibc makes it. A locale the machine has not installed is compiled with
// localedef into a folder of the test program's own, which LOCPATH then names (with C.UTF-8 beside it, so
// that other lookups find theirs there too). The environment is put back when it goes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

class MeasurementLocale {
public:
    explicit MeasurementLocale(const std::string& name);
    ~MeasurementLocale();
    MeasurementLocale(const MeasurementLocale&) = delete;
    MeasurementLocale& operator=(const MeasurementLocale&) = delete;

    // glibc finds the locale.
    bool Available() const { return m_available; }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    bool m_available = false;
};

} // namespace kvtest
