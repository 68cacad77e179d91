#include "MeasurementLocale.h"

#include "RunProgram.h"
#include "TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <set>

namespace kvtest {

namespace {

constexpr const char* kLocaledef = "/usr/bin/localedef";

bool Found(const std::string& name) {
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!locale)
        return false;
    freelocale(locale);
    return true;
}

// The folder of the locales compiled for this program, and those compiled into it so far.
const TempFolder& CompiledFolder() {
    static const TempFolder folder;
    return folder;
}

// "en_US.UTF-8" from the sources "en_US" and "UTF-8" into the folder (once); localedef reports warnings
// as 1 while it still makes the locale, so the result is judged by looking it up.
void Compile(const std::string& name) {
    static std::set<std::string> compiled;
    if (!compiled.insert(name).second)
        return;
    const std::string::size_type dot = name.find('.');
    RunProgram({kLocaledef, "-c", "-i", name.substr(0, dot), "-f", name.substr(dot + 1),
                CompiledFolder().File(name)});
}

} // namespace

MeasurementLocale::MeasurementLocale(const std::string& name) {
    for (Saved& saved : m_saved) {
        if (const char* value = std::getenv(saved.name))
            saved.value = value;
    }
    unsetenv("LC_ALL");
    setenv("LC_MEASUREMENT", name.c_str(), 1);
    if (Found(name)) {
        m_available = true;
        return;
    }
    if (name.find('.') == std::string::npos)
        return;
    Compile("C.UTF-8");
    Compile(name);
    setenv("LOCPATH", CompiledFolder().Path().c_str(), 1);
    m_available = Found(name);
}

MeasurementLocale::~MeasurementLocale() {
    for (const Saved& saved : m_saved) {
        if (saved.value)
            setenv(saved.name, saved.value->c_str(), 1);
        else
            unsetenv(saved.name);
    }
}

} // namespace kvtest
