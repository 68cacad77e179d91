#include "MeasurementLocale.h"

#include "RunProgram.h"
#include "TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <set>

namespace kvtest {

namespace {

bool Found(const std::string& name) {
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale)
        freelocale(locale);
    return locale != static_cast<locale_t>(0);
}

// "en_US.UTF-8" from the sources "en_US" and "UTF-8", once, into the program's folder. localedef reports
// warnings as 1 while it still makes the locale, so whether it did is seen by looking the locale up.
const std::string& Compiled(const std::string& name) {
    static const TempFolder folder;
    static std::set<std::string> compiled;
    const std::string::size_type dot = name.find('.');
    if (compiled.insert(name).second)
        RunProgram({"/usr/bin/localedef", "-c", "-i", name.substr(0, dot), "-f", name.substr(dot + 1),
                    folder.File(name)});
    return folder.Path();
}

} // namespace

MeasurementLocale::MeasurementLocale(const std::string& name) {
    for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LOCPATH"}) {
        const char* value = std::getenv(variable);
        m_saved.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }
    unsetenv("LC_ALL");
    setenv("LC_MEASUREMENT", name.c_str(), 1);
    m_available = Found(name);
    if (m_available || name.find('.') == std::string::npos)
        return;
    Compiled("C.UTF-8");
    setenv("LOCPATH", Compiled(name).c_str(), 1);
    m_available = Found(name);
}

MeasurementLocale::~MeasurementLocale() {
    for (const auto& [variable, value] : m_saved) {
        if (value)
            setenv(variable, value->c_str(), 1);
        else
            unsetenv(variable);
    }
}

} // namespace kvtest
