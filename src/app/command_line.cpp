#include "app/command_line.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QFileInfo>

#include "config/config.h"

namespace app {
namespace {

const QCommandLineOption HELP({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help and quit."));
const QCommandLineOption VERSION({QStringLiteral("v"), QStringLiteral("version")},
                                 QStringLiteral("Show the version and quit."));

void parse(QCommandLineParser& parser, const QStringList& arguments) {
    parser.setApplicationDescription(
        QStringLiteral("Schedules media posts to Facebook Pages and fills their media folders."));
    parser.addOption(HELP);
    parser.addOption(VERSION);
    // The result is read from the parser: an unknown option does not stop it from seeing the
    // known ones.
    (void)parser.parse(arguments);
}

QString program_name(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("tandrel") : name;
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> answer_help_or_version(const QStringList& arguments) {
    QCommandLineParser parser;
    parse(parser, arguments);
    if (parser.isSet(HELP)) {
        // Without an application object the parser cannot name the program on its usage line,
        // so that line is ours and the rest (description, options) is the parser's.
        const QString help = parser.helpText();
        print(stdout, QStringLiteral("Usage: %1 [options]\n").arg(program_name(arguments)) +
                          help.mid(help.indexOf(u'\n') + 1));
        return 0;
    }
    if (parser.isSet(VERSION)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(config::APP_NAME, config::APP_VERSION));
        return 0;
    }
    return std::nullopt;
}

std::optional<int> refuse_leftover_arguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parse(parser, arguments);
    QString problem;
    if (!parser.unknownOptionNames().isEmpty())
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    if (problem.isEmpty())
        return std::nullopt;
    const QString name = program_name(arguments);
    print(stderr, QStringLiteral("%1: %2\nRun '%1 --help' for the options.\n").arg(name, problem));
    return 2;
}

} // namespace app
