// vesk --run against a real HTTP server: the whole pipeline, and where a key must never be found.

#include "credential_store.h"
#include "helpers.h"
#include "mock_provider.h"
#include "model_server.h"
#include "scripted_provider.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace vesk;

namespace {

const auto key = u"sekret-Ключ-0123456789"_s;

/// The program with a project, a data folder and a home of its own.
struct Program {
    QTemporaryDir folder;
    QProcess process;
    QByteArray output;
    QByteArray errors;

    int run(const QString &url, QStringList arguments = {})
    {
        arguments = QStringList{u"--run"_s,      u"Создай калькулятор"_s,
                                u"--endpoint"_s, url,
                                u"--model"_s,    u"any"_s,
                                u"--project"_s,  folder.filePath(u"project"_s),
                                u"--data-dir"_s, folder.filePath(u"data"_s)}
            + arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VESK_TEST_KEY"_s, key);
        environment.insert(u"VESK_SECRETS"_s, u"file"_s);
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(VESK_PROGRAM), arguments);
        loop.exec();
        output = process.readAllStandardOutput();
        errors = process.readAllStandardError();
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }

    /// All bytes that the program has left on disk.
    QByteArray traces() const
    {
        QByteArray all;
        QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

} // namespace

class RunEndpointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aServerCarriesARequestToAFinishedProject();
    void theKeyIsNowhereToBeFound_data();
    void theKeyIsNowhereToBeFound();
    void programsDoNotInheritTheKey();
    void anUnattendedRunUsesTheStoredKey();
    void badConnectionsEndWithAClearText_data();
    void badConnectionsEndWithAClearText();
};

void RunEndpointTest::aServerCarriesARequestToAFinishedProject()
{
    ModelServer server([](const LLMRequest &request) { return json(MockProvider::respond(request)); });
    Program program;
    QCOMPARE(program.run(server.url(), {u"--key-env"_s, u"VESK_TEST_KEY"_s, u"--allow-commands"_s}), 0);

    QVERIFY(program.output.contains("Задача завершена."));
    if (!QStandardPaths::findExecutable(u"node"_s).isEmpty()
        && !QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        QVERIFY(program.output.contains("Проверить сайт в браузере — код завершения 0; успешно"));
    // No demonstration: this was a model over the network.
    QVERIFY(!program.output.contains("деморежим"));
    QFile page(program.folder.filePath(u"project/calculator.html"_s));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("b===0"));
    for (const WireRequest &request : std::as_const(server.requests))
        QCOMPARE(request.header("Authorization"), "Bearer " + key.toUtf8());
}

void RunEndpointTest::theKeyIsNowhereToBeFound_data()
{
    QTest::addColumn<WireReply>("reply");
    const QByteArray quoted = "{\"error\":{\"message\":\"Bad key " + key.toUtf8() + " (sk-abcdef)\"}}";
    for (const int status : {400, 401, 403, 404, 429, 500})
        QTest::addRow("status %d", status) << WireReply::document(status, quoted);
    QTest::newRow("reset") << WireReply{{}, WireReply::End::Reset};
    QTest::newRow("no JSON") << WireReply::document(200, QByteArray("Bad key"));
}

void RunEndpointTest::theKeyIsNowhereToBeFound()
{
    QFETCH(WireReply, reply);
    WireServer server([&](const WireRequest &) { return reply; });
    Program program;
    QCOMPARE(program.run(server.url(), {u"--key-env"_s, u"VESK_TEST_KEY"_s, u"--json"_s}), 1);
    QVERIFY(!server.requests.isEmpty());
    QCOMPARE(server.requests[0].header("Authorization"), "Bearer " + key.toUtf8());
    for (const QByteArray &text : {program.output, program.errors, program.traces()}) {
        QVERIFY(!text.contains(key.toUtf8()));
        QVERIFY(!text.contains("sk-abcdef"));
    }
}

void RunEndpointTest::programsDoNotInheritTheKey()
{
    ModelServer server([](const LLMRequest &request) {
        if (request.role == "orchestrator"_L1)
            return json(ScriptedProvider::specification());
        if (request.role == "planner"_L1)
            return json(ScriptedProvider::plan({ScriptedProvider::node(
                u"env"_s, u"tool"_s,
                {{u"program"_s, u"/bin/sh"_s}, {u"arguments"_s, QJsonArray{u"-c"_s, u"env > env.txt"_s}}})}));
        return json(MockProvider::respond(request));
    });
    Program program;
    QCOMPARE(program.run(server.url(), {u"--key-env"_s, u"VESK_TEST_KEY"_s, u"--allow-commands"_s}), 0);
    QFile file(program.folder.filePath(u"project/env.txt"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray environment = file.readAll();
    QVERIFY(environment.contains("VESK_SECRETS=file"));
    QVERIFY(!environment.contains("VESK_TEST_KEY"));
}

void RunEndpointTest::anUnattendedRunUsesTheStoredKey()
{
    ModelServer server([](const LLMRequest &request) {
        if (request.role == "orchestrator"_L1)
            return json(ScriptedProvider::specification());
        if (request.role == "planner"_L1)
            return json(
                ScriptedProvider::plan({ScriptedProvider::node(u"game"_s, u"code"_s, {{u"path"_s, u"index.html"_s}})}));
        if (request.role == "coding"_L1)
            return json(ScriptedProvider::file(u"index.html"_s, u"<!doctype html><title>Змейка</title>"_s));
        if (request.role == "correctness_reviewer"_L1)
            return json(ScriptedProvider::approval());
        return json(MockProvider::respond(request));
    });
    QTemporaryDir folder;
    const QString project = folder.filePath(u"snake"_s);
    const auto liveSmoke = [&](const QString &value) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VESK_SECRETS"_s, u"file"_s);
        environment.insert(u"VESK_ALEM_URL"_s, server.url());
        QProcess process;
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(VESK_PROGRAM), {u"--live-smoke"_s, value, u"--data-dir"_s, folder.path()});
        loop.exec();
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    };
    QCOMPARE(liveSmoke({}), 2);
    QCOMPARE(liveSmoke(project), 2);
    QVERIFY(server.requests.isEmpty());

    qputenv("VESK_SECRETS", "file");
    CredentialStore::setDataFolder(folder.path());
    QVERIFY(CredentialStore::save(connectionTarget(server.url()), key));
    // A check of the page in a browser would wait for a permission here; no browser is found on this path.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nowhere");
    const int code = liveSmoke(project);
    qputenv("PATH", path);
    QFile result(project + u"/live-result.json"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QJsonObject state = parseObject(QString::fromUtf8(result.readAll()));
    QVERIFY2(code == 0, qPrintable(state["error"_L1].toString()));
    QCOMPARE(server.requests.value(0).header("Authorization"), "Bearer " + key.toUtf8());
    QCOMPARE(server.requests.value(0).json()["model"_L1].toString(), u"qwen3-8"_s);
    QCOMPARE(state["phase"_L1].toString(), u"COMPLETED"_s);
}

void RunEndpointTest::badConnectionsEndWithAClearText_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString refused = u"Проверьте модель и адрес API. Нужен HTTPS, либо HTTP для localhost."_s;
    QTest::newRow("plain HTTP elsewhere") << u"http://192.168.0.1/v1"_s << QStringList() << 1 << refused;
    QTest::newRow("a password in the address") << u"https://me:secret@127.0.0.1/v1"_s << QStringList() << 1 << refused;
    QTest::newRow("no address") << u"nonsense"_s << QStringList() << 1 << refused;
    QTest::newRow("nobody there") << u"http://127.0.0.1:9/v1"_s << QStringList() << 1
                                  << u"Нет ответа сервера: проверьте соединение и адрес API."_s;
    QTest::newRow("key variable not set")
        << u"http://127.0.0.1:9/v1"_s << QStringList{u"--key-env"_s, u"VESK_NO_SUCH"_s} << 2 << u"VESK_NO_SUCH"_s;
}

void RunEndpointTest::badConnectionsEndWithAClearText()
{
    QFETCH(QString, url);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, text);
    Program program;
    QCOMPARE(program.run(url, arguments), code);
    QVERIFY2((program.output + program.errors).contains(text.toUtf8()), program.errors.constData());
}

QTEST_GUILESS_MAIN(RunEndpointTest)
#include "tst_run_endpoint.moc"
