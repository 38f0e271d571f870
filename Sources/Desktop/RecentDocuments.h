// The application's own list of recently opened movies and projects, most recent first.
#pragma once

#include <QString>
#include <QStringList>

namespace desktop {

class UserDefaults;

class RecentDocuments {
public:
    static constexpr const char* key = "recentDocuments";
    static constexpr int limit = 10;

    explicit RecentDocuments(UserDefaults& defaults);
    static RecentDocuments& shared();

    // Absolute paths, most recent first.
    QStringList paths() const;
    // Moves the path to the front, without repeats, keeping the ten most recent.
    void note(const QString& path);
    void clear();

private:
    UserDefaults& defaults_;
};

} // namespace desktop
