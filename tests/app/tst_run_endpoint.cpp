// vesk --run against a real HTTP server: the whole pipeline, and where a key must never be found.

#include "credential_store.h"
#include "files.h"
#include "helpers.h"
#include "mock_provider.h"
#include "model_server.h"
#include "scripted_provider.h"
#include "vesk_run.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vesk;

namespace {

const auto key = u"sekret-Ключ-0123456789"_s;
const QStringList withKey{u"--key-env"_s, u"VESK_TEST_KEY"_s};

Ended runOn(const QString &url, const VeskRun &run, const QStringList &more)
{
    return run.run(run.arguments(VeskRun::calculator, QStringList{u"--endpoint"_s, url, u"--model"_s, u"any"_s} + more),
                   {}, 60000);
}

/// All bytes that the program has left on disk.
QByteArray tracesOf(const VeskRun &run)
{
    QByteArray all;
    QDirIterator files(run.folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        all += contentOf(files.next());
    return all;
}

/// A model whose plan has this one node; what the node does not say is answered by the demonstration.
ModelServer::Answer modelOf(const QJsonObject &node, const QJsonObject &file = {})
{
    return [node, file](const LLMRequest &request) {
        if (request.role == "orchestrator"_L1)
            return json(ScriptedProvider::taskSpec());
        if (request.role == "planner"_L1)
            return json(ScriptedProvider::plan({node}));
        if (request.role == "coding"_L1)
            return json(file);
        if (request.role == "correctness_reviewer"_L1)
            return json(ScriptedProvider::approval());
        return json(MockProvider::respond(request));
    };
}

} // namespace

class RunEndpointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("VESK_TEST_KEY", key.toUtf8());
        qputenv("VESK_SECRETS", "file");
    }

    void aServerCarriesARequestToAFinishedProject()
    {
        const ModelServer server([](const LLMRequest &request) { return json(MockProvider::respond(request)); });
        const VeskRun run;
        const Ended ended = runOn(server.url(), run, withKey + QStringList{u"--allow-commands"_s});
        QCOMPARE(ended.code, 0);

        QVERIFY(ended.out.contains(u"Задача завершена."_s));
        if (!QStandardPaths::findExecutable(u"node"_s).isEmpty()
            && !QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
            QVERIFY(ended.out.contains(u"Проверить сайт в браузере — код завершения 0; успешно"_s));
        // No demonstration: this was a model over the network.
        QVERIFY(!ended.out.contains(u"деморежим"_s));
        QVERIFY(contentOf(run.project() + u"/calculator.html"_s).contains("b===0"));
        for (const WireRequest &request : server.requests)
            QCOMPARE(request.header("Authorization"), "Bearer " + key.toUtf8());
    }

    void theKeyIsNowhereToBeFound_data()
    {
        QTest::addColumn<WireReply>("reply");
        const QByteArray quoted = "{\"error\":{\"message\":\"Bad key " + key.toUtf8() + " (sk-abcdef)\"}}";
        for (const int status : {400, 401, 403, 404, 429, 500})
            QTest::addRow("status %d", status) << WireReply::document(status, quoted);
        QTest::newRow("reset") << WireReply{{}, WireReply::End::Reset};
        QTest::newRow("no JSON") << WireReply::document(200, QByteArray("Bad key"));
    }

    void theKeyIsNowhereToBeFound()
    {
        QFETCH(WireReply, reply);
        const WireServer server([&](const WireRequest &) { return reply; });
        const VeskRun run;
        const Ended ended = runOn(server.url(), run, withKey + QStringList{u"--json"_s});
        QCOMPARE(ended.code, 1);
        QVERIFY(!server.requests.isEmpty());
        QCOMPARE(server.requests[0].header("Authorization"), "Bearer " + key.toUtf8());
        for (const QByteArray &text : {ended.out.toUtf8(), ended.err.toUtf8(), tracesOf(run)})
            QVERIFY(!text.contains(key.toUtf8()) && !text.contains("sk-abcdef"));
    }

    void programsDoNotInheritTheKey()
    {
        const ModelServer server(modelOf(ScriptedProvider::node(
            u"env"_s, u"tool"_s,
            {{u"program"_s, u"/bin/sh"_s}, {u"arguments"_s, QJsonArray{u"-c"_s, u"env > env.txt"_s}}})));
        const VeskRun run;
        QCOMPARE(runOn(server.url(), run, withKey + QStringList{u"--allow-commands"_s}).code, 0);
        const QByteArray environment = contentOf(run.project() + u"/env.txt"_s);
        QVERIFY(environment.contains("VESK_SECRETS=file"));
        QVERIFY(!environment.contains("VESK_TEST_KEY"));
    }

    void anUnattendedRunUsesTheStoredKey()
    {
        const QString page = u"index.html"_s;
        const ModelServer server(modelOf(ScriptedProvider::node(u"game"_s, u"code"_s, {{u"path"_s, page}}),
                                         ScriptedProvider::file(page, u"<!doctype html><title>Змейка</title>"_s)));
        const VeskRun run;
        const auto liveSmoke = [&](const QString &project) {
            return run.run({u"--live-smoke"_s, project, u"--data-dir"_s, run.data()}, [&](QProcess &process) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(u"VESK_ALEM_URL"_s, server.url());
                // A check of the page in a browser would wait for a permission; none is found on this path.
                environment.insert(u"PATH"_s, u"/nowhere"_s);
                process.setProcessEnvironment(environment);
            });
        };
        QCOMPARE(liveSmoke({}).code, 2);
        QCOMPARE(liveSmoke(run.project()).code, 2);
        QVERIFY(server.requests.isEmpty());

        CredentialStore::setDataFolder(run.data());
        QVERIFY(CredentialStore::save(connectionTarget(server.url()), key));
        const int code = liveSmoke(run.project()).code;
        const QJsonObject state = parseObject(QString::fromUtf8(contentOf(run.project() + u"/live-result.json"_s)));
        QVERIFY2(code == 0, qPrintable(state["error"_L1].toString()));
        QCOMPARE(server.requests.value(0).header("Authorization"), "Bearer " + key.toUtf8());
        QCOMPARE(server.requests.value(0).json()["model"_L1].toString(), u"qwen3-8"_s);
        QCOMPARE(state["phase"_L1].toString(), u"COMPLETED"_s);
    }

    void badConnectionsEndWithAClearText()
    {
        const QString refused = u"Проверьте модель и адрес API. Нужен HTTPS, либо HTTP для localhost."_s;
        for (const auto &[url, text] :
             {std::pair(u"http://192.168.0.1/v1"_s, refused),
              {u"https://me:secret@127.0.0.1/v1"_s, refused},
              {u"nonsense"_s, refused},
              {u"http://127.0.0.1:9/v1"_s, u"Нет ответа сервера: проверьте соединение и адрес API."_s}}) {
            const Ended ended = runOn(url, VeskRun(), {});
            QCOMPARE(ended.code, 1);
            QVERIFY2((ended.out + ended.err).contains(text), qPrintable(ended.err));
        }
    }
};

QTEST_GUILESS_MAIN(RunEndpointTest)
#include "tst_run_endpoint.moc"
