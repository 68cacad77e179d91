#include "CPluginRef.h"

#include "rawlib/filters/IPlugin.h"

CPluginRef::CPluginRef(IPlugin* plugin) : m_plugin(plugin) {
    if (m_plugin)
        m_plugin->BeginUse();
}

void CPluginRef::Reset() {
    IPlugin* plugin = std::exchange(m_plugin, nullptr);
    if (plugin && plugin->EndUse() == 0) {
        plugin->ReleaseBuffers();
        delete plugin;
    }
}
