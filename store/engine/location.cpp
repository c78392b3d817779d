#include "store/engine/location.h"

#include "store/engine/serverlink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

StoreLocation StoreLocation::files(const QString &folder)
{
    StoreLocation l;
    l.m_engine = Engine::Files;
    l.m_where = folder;
    return l;
}

StoreLocation StoreLocation::server(const QString &connection)
{
    StoreLocation l;
    l.m_engine = Engine::Server;
    l.m_where = connection.trimmed();
    return l;
}

QString StoreLocation::path(Schema::File file) const
{
    return isServer() ? QString() : QDir(m_where).filePath(Schema::fileName(file));
}

QString StoreLocation::name(Schema::File file) const
{
    if (!isServer())
        return QDir::toNativeSeparators(path(file));
    return parseServerOptions(m_where).describe();
}

QString ServerOptions::service() const
{
    for (const QString &option : options)
        if (option.startsWith(QLatin1String("service=")))
            return option.mid(8);
    return QString();
}

QString ServerOptions::describe() const
{
    QString what = database, where = host;
    // A service names its host and database in a file of its own: the
    // message says where it really points.
    if (!service().isEmpty() && ok()) {
        const ServerLink::Target target = ServerLink::resolve(conninfo());
        where = target.host;
        what = database.isEmpty() ? (target.database.isEmpty() ? service() : target.database) : database;
    }
    if (where.isEmpty() || where.startsWith(QLatin1Char('/')))
        where = QStringLiteral("this computer");
    return what.isEmpty() ? where : QStringLiteral("%1 on %2").arg(what, where);
}

QString connectOptionValue(const QString &value)
{
    if (!value.isEmpty() && !value.contains(QLatin1Char(' ')) && !value.contains(QLatin1Char('\''))
        && !value.contains(QLatin1Char('\\')))
        return value;
    QString quotedValue = value;
    quotedValue.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quotedValue.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quotedValue + QLatin1Char('\'');
}

QStringList ServerOptions::extraOptions() const
{
    QStringList pairs;
    for (const QString &option : options)
        pairs << option.section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + connectOptionValue(option.section(QLatin1Char('='), 1, -1));
    return pairs;
}

QString ServerOptions::conninfo() const
{
    QStringList pairs;
    for (const auto &[key, value] : {std::pair(QStringLiteral("host"), host), {QStringLiteral("user"), user},
                                     {QStringLiteral("password"), password}, {QStringLiteral("dbname"), database}})
        if (!value.isEmpty())
            pairs << key + QLatin1Char('=') + connectOptionValue(value);
    if (port > 0)
        pairs << QStringLiteral("port=%1").arg(port);
    pairs << QStringLiteral("connect_timeout=%1").arg(ServerLink::ConnectTimeoutSeconds);
    return (pairs + extraOptions()).join(QLatin1Char(' '));
}

namespace {

// An address as messages may show it: a password in it is never echoed.
QString withoutPassword(const QString &text)
{
    QString shown = text;
    // postgresql://user:secret@host/...: everything between the first ':'
    // after the scheme and the last '@' (a password may hold '/' or '@').
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = shown.indexOf(QLatin1Char(':'), scheme + 3);
    if (scheme >= 0 && at > colon && colon > scheme)
        shown.replace(colon + 1, at - colon - 1, QStringLiteral("****"));
    static const QRegularExpression option(QStringLiteral("(password=)('(\\\\.|[^'])*'?|[^&\\s]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    shown.replace(option, QStringLiteral("\\1****"));
    return shown;
}

// Takes libpq's own names into the fields the driver sets one by one.
void take(ServerOptions &o, const QString &key, const QString &value)
{
    if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
        o.host = value;
    else if (key == QLatin1String("port")) {
        bool ok = false;
        o.port = value.toInt(&ok);
        if (!ok || o.port <= 0 || o.port > 65535)
            o.error = QStringLiteral("The port \"%1\" is not a number from 1 to 65535.").arg(value);
    } else if (key == QLatin1String("user"))
        o.user = value;
    else if (key == QLatin1String("password"))
        o.password = value;
    else if (key == QLatin1String("dbname"))
        o.database = value;
    else if (key.isEmpty())
        o.error = QStringLiteral("An option without a name was given.");
    else
        o.options << key + QLatin1Char('=') + value;
}

void parseUrl(ServerOptions &o, const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        o.error = QStringLiteral("The server address \"%1\" cannot be read.").arg(withoutPassword(text));
        return;
    }
    take(o, QStringLiteral("user"), url.userName(QUrl::FullyDecoded));
    if (!url.password().isEmpty())
        take(o, QStringLiteral("password"), url.password(QUrl::FullyDecoded));
    take(o, QStringLiteral("host"), url.host(QUrl::FullyDecoded));
    if (url.port() > 0)
        o.port = url.port();
    QString db = url.path(QUrl::FullyDecoded);
    if (db.startsWith(QLatin1Char('/')))
        db.remove(0, 1);
    o.database = db;
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        take(o, key, value);
}

// key=value pairs, a value in single quotes where it holds spaces.
void parsePairs(ServerOptions &o, const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && o.ok()) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        QString key;
        while (i < n && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace())
            key += text.at(i++);
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n || text.at(i) != QLatin1Char('=')) {
            o.error = QStringLiteral("The server option \"%1\" has no value.").arg(key);
            return;
        }
        ++i;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('\\') && i < n)
                    value += text.at(i++);
                else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else
                    value += c;
            }
            if (!closed) {
                o.error = QStringLiteral("The value of the server option \"%1\" has no closing quote.").arg(key);
                return;
            }
        } else {
            while (i < n && !text.at(i).isSpace())
                value += text.at(i++);
        }
        take(o, key, value);
    }
}

} // namespace

ServerOptions parseServerOptions(const QString &connection)
{
    ServerOptions o;
    const QString text = connection.trimmed();
    if (text.isEmpty())
        o.error = QStringLiteral("No server was named.");
    else if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://")))
        parseUrl(o, text);
    else
        parsePairs(o, text);
    return o;
}

namespace DeskStore {

bool readSetting(const QString &path, QString *value, QString *error)
{
    value->clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // One line: the value; lines starting with # are comments.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            *value = line;
            break;
        }
    }
    return true;
}

bool writeSetting(const QString &path, const QStringList &comments, const QString &value, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("Cannot create the data folder %1.")
                     .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString &comment : comments)
        file.write("# " + comment.toUtf8() + '\n');
    file.write(value.toUtf8() + '\n');
    if (!file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

QString connectionFileName()
{
    return QStringLiteral("server.conf");
}

StoreLocation of(const QString &dataFolder, QString *error)
{
    const QString path = QDir(dataFolder).filePath(connectionFileName());
    if (!QFileInfo::exists(path))
        return StoreLocation::files(dataFolder);
    QString line;
    if (!readSetting(path, &line, error))
        return {};
    if (!line.isEmpty())
        return StoreLocation::server(line);
    if (error)
        *error = QStringLiteral("The connection file %1 names no server.").arg(QDir::toNativeSeparators(path));
    return {};
}

bool useServer(const QString &dataFolder, const QString &connection, QString *error)
{
    return writeSetting(QDir(dataFolder).filePath(connectionFileName()),
                        {QStringLiteral("The server this desk keeps its stores on (tallymere-admin use-server)."),
                         QStringLiteral("The password is never kept here: it comes from ~/.pgpass or a service file.")},
                        connection.trimmed(), error);
}

bool useFiles(const QString &dataFolder, QString *error)
{
    const QString path = QDir(dataFolder).filePath(connectionFileName());
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        *error = QStringLiteral("Cannot remove %1.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace DeskStore
