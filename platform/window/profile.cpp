/*
 * Keeps profile integers in a per-user INI file through QSettings, joining section and key into a
 * "section/key" path. One static settings object serves both calls.
 */
#include "platform/window/profile.h"

#include <QSettings>

#include "platform/window/text.h"

namespace plat {

namespace {
QSettings& Store()
{
    // Built once on first use; static local initialisation is thread-safe.
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Moravel", "profile");
    return settings;
}
QString Key(const std::string& section, const std::string& key)
{
    return ToQt(section) + "/" + ToQt(key);
}
} // namespace

bool WriteProfileInt(const std::string& section, const std::string& key, int value)
{
    Store().setValue(Key(section, key), value);
    // Syncing at once lets status() report a failed write to the caller.
    Store().sync();
    return Store().status() == QSettings::NoError;
}

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue)
{
    bool ok = false;
    // Stored text that is not an integer, such as "abc", makes ok false, and the default is
    // returned.
    int v = Store().value(Key(section, key), defaultValue).toInt(&ok);
    return ok ? v : defaultValue;
}

} // namespace plat
