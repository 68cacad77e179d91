// An environment variable set, or unset, for the life of its owner; then it goes back to what it was.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kvtest {

// Sets the variable, or unsets it for a value of none.
class ScopedVariable {
public:
    // A null value unsets it.
    ScopedVariable(const char* name, const char* value)
        : ScopedVariable(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_previous)
            setenv(m_name, m_previous->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

} // namespace kvtest
