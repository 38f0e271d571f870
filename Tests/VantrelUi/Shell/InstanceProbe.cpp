// A second process for the single-instance tests: starts with a folder, a time limit and files, prints its
// role; as the primary it stays up, printing what it is handed, until it is killed.
#include <VantrelUi/Shell/SingleInstance.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    vantrel::SingleInstance instance(arguments.at(0));
    const QStringList paths = vantrel::SingleInstance::absolutePaths(arguments.mid(2), QDir::currentPath());
    const auto role = instance.start(paths, arguments.at(1).toInt());
    const char* names[] = {"primary", "handed", "alone"};
    std::printf("%s\n", names[int(role)]);
    std::fflush(stdout);
    if (role != vantrel::SingleInstance::Role::primary)
        return 0;
    QObject::connect(&instance, &vantrel::SingleInstance::filesHanded, [](const QStringList& files) {
        std::printf("files %s\n", files.join(QLatin1Char('|')).toUtf8().constData());
        std::fflush(stdout);
    });
    return app.exec();
}
