// Every help request the programs can make has a page: the sources are read for the help
// contexts and topics they set, and each is resolved in the built program folder's help folder
// as the help viewer resolves it.
#include "platform/os/DynamicLibrary.h"
#include "platform/ui/Help.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct Request
{
    QString file;
    QString request;
    QString where; // the source that sets it
};

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program sources (tests left out), path relative to the source folder -> text.
QMap<QString, QString> ProgramSources()
{
    QMap<QString, QString> sources;
    const QDir root(QStringLiteral(QYR_SOURCE_DIR));
    for (const char* folder : {"calprog", "logprog", "platform", "common"}) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = root.relativeFilePath(it.next());
            if (!path.contains(QStringLiteral("/tests/")))
                sources.insert(path, ReadText(root.filePath(path)));
        }
    }
    return sources;
}

// The value of every "constexpr int <Name> = <number>;" of the texts.
QMap<QString, int> NamedNumbers(const QStringList& texts)
{
    static const QRegularExpression named(
        QStringLiteral(R"(constexpr\s+int\s+([A-Za-z_]\w*)\s*=\s*(\d+)\s*;)"));
    QMap<QString, int> numbers;
    for (const QString& text : texts)
        for (const auto& m : named.globalMatch(text))
            numbers.insert(m.captured(1), m.captured(2).toInt());
    return numbers;
}

// A context argument: a number, or a named one whose name says it is a help context (named in
// the file itself, else anywhere); 0, no context, is none.
std::optional<int> ContextValue(const QString& argument, const QMap<QString, int>& own,
                                const QMap<QString, int>& numbers)
{
    bool isNumber = false;
    int value = argument.toInt(&isNumber);
    if (!isNumber) {
        const QString name = argument.mid(argument.lastIndexOf(u':') + 1);
        static const QRegularExpression helpName(QStringLiteral(R"(^Help[A-Z]\w*$|HelpContext$)"));
        if (!helpName.match(name).hasMatch() || !(own.contains(name) || numbers.contains(name)))
            return std::nullopt;
        value = own.contains(name) ? own.value(name) : numbers.value(name);
    }
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// Every help request the sources set: window contexts (context help of QyrPro's windows),
// message-box contexts (their Help button), jump-to-topic macros and the contents of every
// help file named.
std::vector<Request> RequestsInSources()
{
    const auto sources = ProgramSources();
    const auto numbers = NamedNumbers(sources.values());
    static const QRegularExpression window(QStringLiteral(
        R"re((?:SetHelpContext\(\s*\*this\s*,|setProperty\(\s*"HelpContext"\s*,)\s*([\w:]+)\s*\))re"));
    static const QRegularExpression box(
        QStringLiteral(R"re(\b(?:ErrorBox|WarningBox|ShowMessage)\s*\(([^;]*?)\)\s*;)re"));
    static const QRegularExpression lastArgument(QStringLiteral(R"(,\s*([\w:]+)\s*$)"));
    static const QRegularExpression jump(QStringLiteral(
        R"re(JumpMacro\(\s*QStringLiteral\("([^"]+)"\)\s*,\s*QStringLiteral\("([^"]+)"\)\s*\))re"));
    static const QRegularExpression named(
        QStringLiteral(R"re("(\w+\.hlp)"|RunHelp\(\s*QStringLiteral\("(\w+)"\))re"));
    std::vector<Request> requests;
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const QString& text = it.value();
        const auto own = NamedNumbers({text});
        for (const auto& m : window.globalMatch(text))
            if (const auto context = ContextValue(m.captured(1), own, numbers))
                requests.push_back({"KzLink.hlp", qyr::ui::ContextRequest(*context), it.key()});
        for (const auto& m : box.globalMatch(text)) {
            const auto last = lastArgument.match(m.captured(1));
            if (!last.hasMatch())
                continue;
            if (const auto context = ContextValue(last.captured(1), own, numbers))
                requests.push_back(
                    {QStringLiteral("QyrLog"), qyr::ui::ContextRequest(*context), it.key()});
        }
        for (const auto& m : jump.globalMatch(text))
            requests.push_back(
                {m.captured(1), qyr::ui::JumpMacro(m.captured(1), m.captured(2)), it.key()});
        for (const auto& m : named.globalMatch(text))
            requests.push_back(
                {m.captured(1) + m.captured(2), QStringLiteral("contents"), it.key()});
    }
    return requests;
}

QString HelpFolder()
{
    return QString::fromStdString(qyr::os::ProgramFolder()) + QStringLiteral("/help");
}

} // namespace

TEST(Help, EveryContextAndTopicTheProgramsSetHasAPage)
{
    const auto requests = RequestsInSources();
    QSet<QString> found;
    for (const auto& r : requests)
        found.insert(r.file + u'|' + r.request);
    // The scan itself still finds what the programs ask for, each kind at least once.
    for (const char* known : {"KzLink.hlp|context:2400", "KzLink.hlp|context:800",
                              "KzLink.hlp|context:1100", "QyrLog|context:8", "QyrLog|context:9",
                              "QyrLog|context:1", R"(QyrLog|JI("QyrLog","IDH_FORMATCARD"))",
                              "QyrPro.hlp|contents", "QyrLog|contents", "KzLink.hlp|contents"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(known))) << known;
    EXPECT_GE(found.size(), 35);

    for (const auto& r : requests) {
        const QString page = qyr::ui::HelpPage(HelpFolder(), r.file, r.request);
        EXPECT_TRUE(QFileInfo(page).isFile())
            << r.file.toStdString() << " " << r.request.toStdString() << " (set in "
            << r.where.toStdString() << "): no page " << page.toStdString();
    }
}

TEST(Help, EveryPageHasATitleAndItsLinksLeadToPages)
{
    static const QRegularExpression title(QStringLiteral("<title>[^<]+</title>"));
    static const QRegularExpression link(QStringLiteral(R"re(href="([^"#]+)")re"));
    int pages = 0;
    QDirIterator it(HelpFolder(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++pages;
        const QString text = ReadText(path);
        EXPECT_TRUE(title.match(text).hasMatch()) << path.toStdString();
        for (const auto& m : link.globalMatch(text)) {
            const QString target = QFileInfo(path).dir().filePath(m.captured(1));
            EXPECT_TRUE(QFileInfo(target).isFile())
                << path.toStdString() << " links to " << m.captured(1).toStdString();
        }
    }
    EXPECT_GE(pages, 35);
}

namespace {

// A caption as the help writes it: without its accelerator and its "...".
QString Plain(QString caption)
{
    caption.remove(u'&');
    if (caption.endsWith(QStringLiteral("...")))
        caption.chop(3);
    return caption.trimmed();
}

struct MenuOfDump
{
    QSet<QString> all;        // every caption below it, at any depth
    QStringList shownAtStart; // its own visible items
};

// The menu bar of QyrLog's start dump (two spaces per level; "Name|Caption|...|visible=n").
QMap<QString, MenuOfDump> MenusOfStartDump()
{
    QMap<QString, MenuOfDump> menus;
    const QStringList lines =
        ReadText(QStringLiteral(QYR_EXPECTED_DIR "/MainWindowStart.dump")).split(u'\n');
    QString current;
    bool inMenu = false;
    for (const QString& line : lines) {
        if (line == QStringLiteral("menu")) {
            inMenu = true;
            continue;
        }
        if (!inMenu)
            continue;
        if (!line.startsWith(u' '))
            break;
        const int depth = int(line.indexOf(QRegularExpression(QStringLiteral("[^ ]")))) / 2;
        const QStringList fields = line.trimmed().split(u'|');
        if (fields.size() < 3 || fields[0] == QStringLiteral("-"))
            continue;
        const QString caption = Plain(fields[1]);
        if (depth == 1) {
            current = caption;
            menus[current];
            continue;
        }
        menus[current].all.insert(caption);
        if (depth == 2 && line.contains(QStringLiteral("|visible=1|")))
            menus[current].shownAtStart.push_back(caption);
    }
    return menus;
}

} // namespace

// The help's list of each menu names that menu's commands as the menus name them, and all of
// those shown at start: a command listed under the wrong menu, or one the program lacks, fails.
TEST(Help, QyrLogMenusListTheCommandsOfTheirOwnMenu)
{
    const auto menus = MenusOfStartDump();
    ASSERT_TRUE(menus.contains(QStringLiteral("Analysis")));
    const QString help = ReadText(QStringLiteral(QYR_SOURCE_DIR "/logprog/help/QyrLog/index.html"));
    ASSERT_FALSE(help.isEmpty());
    static const QRegularExpression item(QStringLiteral(R"(<li><b>([^<]+)</b>:(.*?)</li>)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression command(QStringLiteral(R"(<i>([^<]+)</i>)"));
    QSet<QString> described;
    for (const auto& m : item.globalMatch(help)) {
        const QString menu = m.captured(1);
        ASSERT_TRUE(menus.contains(menu)) << "no menu " << menu.toStdString();
        described.insert(menu);
        QSet<QString> named;
        for (const auto& c : command.globalMatch(m.captured(2))) {
            const QString name = c.captured(1).simplified();
            named.insert(name);
            EXPECT_TRUE(menus[menu].all.contains(name))
                << menu.toStdString() << " has no " << name.toStdString();
        }
        for (const QString& shown : menus[menu].shownAtStart)
            EXPECT_TRUE(named.contains(shown))
                << menu.toStdString() << ": " << shown.toStdString() << " not described";
    }
    for (const char* menu : {"File", "Graph", "Analysis", "Maths", "Config", "Window"})
        EXPECT_TRUE(described.contains(QString::fromLatin1(menu))) << menu;

    // A drag in a graph moves the cursor; a zoom takes the Zoom command and two clicks.
    const QString graph = help.mid(help.indexOf(QStringLiteral("<h2>In a graph window</h2>")));
    EXPECT_FALSE(graph.simplified().contains(QStringLiteral("Drag to zoom")));
    for (const auto& c : command.globalMatch(graph.left(graph.indexOf(QStringLiteral("<h2>"), 5))))
        EXPECT_TRUE(menus[QStringLiteral("Graph")].all.contains(c.captured(1).simplified()))
            << c.captured(1).toStdString();
}
