// What is concluded from the answers of servers nobody knows: lists of models, failures, and what a server can do.

#include "connection_advice.h"
#include "measure_plan.h"
#include "model_catalog.h"
#include "server_connection.h"
#include "wire_server.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vesk;

namespace {

/// A model server by its habits, asked without a network.
struct Habits {
    int window = 32768; ///< Tokens.
    bool refusesLong = false; ///< Else the front is cut off.
    bool counts = true; ///< Reports usage.
    QString json = u"json_object"_s; ///< The only "response_format" that it takes; empty for none.
    bool prose = false; ///< Says no JSON whatever is asked.
    bool streams = true;
    QString thoughts{}; ///< "field" or "text".
    bool sees = false;
};

QString promptOf(const QJsonObject &body)
{
    return body["messages"_L1][1]["content"_L1].toString();
}

ServerReply refusal(const QString &why)
{
    return {400, QNetworkReply::UnknownContentError, WireReply::text({{u"error"_s, why}})};
}

ServerReply replyOf(const Habits &habits, const QJsonObject &body)
{
    const QString prompt = promptOf(body);
    const int tokens = int(prompt.size()) * 5 / 24 + 30;
    const QString format = body["response_format"_L1]["type"_L1].toString();
    if (!format.isEmpty() && format != habits.json)
        return refusal(u"unknown response_format"_s);
    if (tokens > habits.window && habits.refusesLong)
        return refusal(u"the request exceeds the available context size (%1 tokens)"_s.arg(habits.window));
    const bool isPicture = prompt.isEmpty();
    QString said = habits.prose ? u"Hello!"_s : u"{\"summary\":\"ok\"}"_s;
    if (isPicture)
        said = habits.sees ? u"Red."_s : u"I cannot see colored pictures."_s;
    else if (prompt.startsWith("The password"_L1) && tokens <= habits.window)
        said = prompt.mid(16, 20).section(u'.', 0, 0);
    if (habits.thoughts == "text"_L1)
        said.prepend(u"<think>{?}</think>"_s);
    const QJsonObject usage{{u"prompt_tokens"_s, std::min(tokens, habits.window)}, {u"completion_tokens"_s, 40}};
    QJsonObject part{{u"content"_s, said}};
    if (habits.thoughts == "field"_L1)
        part["reasoning_content"_L1] = u"hm"_s;
    const bool stream = body["stream"_L1].toBool() && habits.streams;
    QJsonObject document{{u"choices"_s, QJsonArray{QJsonObject{{stream ? u"delta"_s : u"message"_s, part}}}}};
    if (habits.counts)
        document["usage"_L1] = usage;
    const QByteArray text = WireReply::text(document);
    return {200, 0, stream ? "data: " + text + "\n\ndata: [DONE]\n\n" : text};
}

/// The facts of a server that is asked by the plan, and how often it was asked.
std::pair<QJsonObject, qsizetype> measured(const Habits &habits)
{
    QList<ProbeAnswer> answers;
    while (const std::optional<Probe> probe = nextProbe(answers)) {
        const int lines = probeLines(*probe, answers);
        ProbeAnswer answer = probeAnswer(*probe, replyOf(habits, probeBody(*probe, u"m"_s, lines)));
        answer.lines = lines;
        answer.totalMs = 2000;
        answer.firstMs = 1000;
        answers.append(answer);
    }
    return {factsOf(answers), answers.size()};
}

QString marks(const QJsonObject &facts, bool measuring = false)
{
    QStringList all;
    const QVariantList rows = measureRows(facts, u"http://127.0.0.1:11434/v1"_s, measuring);
    for (const QVariant &row : rows)
        all.append(row.toMap().value(u"mark"_s).toString());
    return all.join(u' ');
}

} // namespace

class MeasurePlanTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aServerIsKnownByItsAnswers()
    {
        struct Row {
            Habits habits;
            QString facts; ///< Some of them.
            QString marks; ///< streaming, json, thoughts, window, speed, images
            qsizetype asked;
        };
        const QList<Row> rows{
            {{}, u"streaming=true json=json_object thoughts=none images=false"_s, u"ok ok ok ok ok warn"_s, 6},
            {{.json = u"json_schema"_s, .streams = false, .thoughts = u"field"_s, .sees = true},
             u"streaming=false json=json_schema thoughts=field images=true"_s,
             u"warn ok ok ok ok ok"_s,
             7},
            {{.window = 4096, .json = {}, .thoughts = u"text"_s},
             u"json=prompt thoughts=text window=4096 window_cut=true"_s,
             u"ok warn ok bad ok warn"_s,
             7},
            {{.window = 2048, .prose = true}, u"json_works=false window=2048"_s, u"ok bad ok bad ok warn"_s, 7},
            {{.window = 12000, .refusesLong = true}, u"window=12000"_s, u"ok ok ok bad ok warn"_s, 6},
            {{.window = 1024, .refusesLong = true}, u"window=1024"_s, u"ok ok ok bad ok warn"_s, 4},
            {{.window = 16600}, u"window_cut="_s, u"ok ok ok ok ok warn"_s, 6},
            {{.counts = false}, u"window=16000"_s, u"ok ok ok ok warn warn"_s, 6},
            {{.window = 4096, .counts = false}, u"window=0 window_cut=false"_s, u"ok ok ok warn warn warn"_s, 5},
        };
        for (const Row &row : rows) {
            const auto [facts, asked] = measured(row.habits);
            for (const QString &fact : row.facts.split(u' ')) {
                const QString value = facts[fact.section(u'=', 0, 0)].toVariant().toString();
                QVERIFY2(value == fact.section(u'=', 1), qPrintable(fact + u", is "_s + value));
            }
            QCOMPARE(marks(facts), row.marks);
            QCOMPARE(asked, row.asked);
        }
    }

    void aSmallWindowComesWithWhatToSet()
    {
        const auto advice = [](int window, const QString &url) {
            return windowAdvice({{u"window"_s, window}, {u"window_cut"_s, true}}, url);
        };
        QVERIFY(advice(4096, u"http://127.0.0.1:11434/v1"_s).contains("OLLAMA_CONTEXT_LENGTH=32768"_L1));
        QVERIFY(advice(15999, u"https://models.example/v1"_s).contains("--max-model-len"_L1));
        for (const int window : {0, leastWindow}) // unknown, and enough
            QCOMPARE(advice(window, u"http://127.0.0.1:11434/v1"_s), QString());
    }

    void whatIsNotKnownYetIsSaid()
    {
        QCOMPARE(marks({}), QString());
        QCOMPARE(marks({}, true), u"wait wait wait wait wait wait"_s);
        QCOMPARE(marks({{u"streaming"_s, true}}, true), u"ok wait wait wait wait wait"_s);
        QCOMPARE(marks({{u"streaming"_s, true}}), u"ok warn warn warn warn warn"_s);
        const ProbeAnswer silent{.probe = Probe::WindowSample};
        QVERIFY(!nextProbe({silent}) && !factsOf({silent}).contains("window"_L1));
    }

    void aFailureIsAdvice()
    {
        const QString local = u"http://127.0.0.1:8080"_s;
        struct Row {
            ServerFailure failure;
            QString part;
        };
        const auto failed = [&](int status, int network, const QString &said = {}) {
            return ServerFailure{local, u"qwen"_s, false, status, network, false, said};
        };
        ServerFailure keyed = failed(401, 204);
        keyed.hasKey = true;
        ServerFailure page = failed(200, 0);
        page.foreign = true;
        ServerFailure pathless = failed(404, 203);
        pathless.url = u"http://me:secret@127.0.0.1:8080/v1?key=secret"_s;
        const QList<Row> rows{
            {failed(0, QNetworkReply::ConnectionRefusedError), u"http://127.0.0.1:8080 не запущен"_s},
            {failed(0, QNetworkReply::HostNotFoundError), u"Компьютер 127.0.0.1 не найден"_s},
            {failed(0, QNetworkReply::OperationCanceledError), u"не ответил вовремя"_s},
            {failed(0, QNetworkReply::SslHandshakeFailedError), u"сертификат не принят"_s},
            {failed(0, QNetworkReply::RemoteHostClosedError), u"оборвал соединение"_s},
            {failed(200, QNetworkReply::RemoteHostClosedError), u"оборвал соединение"_s},
            {failed(0, QNetworkReply::ProxyNotFoundError), u"через прокси"_s},
            {failed(407, 0), u"через прокси"_s},
            {failed(404, 203), u"не хватает /v1: попробуйте http://127.0.0.1:8080/v1."_s},
            {page, u"не хватает /v1"_s},
            {pathless, u"По адресу http://127.0.0.1:8080/v1 отвечает не сервер моделей. Проверьте порт и путь."_s},
            {failed(404, 203, u"model 'qwen' not found, try pulling it first"_s),
             u"Модель qwen на сервере не загружена"_s},
            {failed(400, 302, u"No models loaded. Please load a model"_s), u"Модель qwen на сервере не загружена"_s},
            {failed(503, 403, u"Loading model"_s), u"занят или ещё загружает"_s},
            {failed(503, 403, u"model is loading"_s), u"ещё загружается"_s},
            {failed(401, 204), u"Сервер требует ключ"_s},
            {keyed, u"Сервер не принял ключ"_s},
            {failed(302, 0), u"пересылает запросы на другой адрес"_s},
            {failed(429, 0), u"подождать"_s},
            {failed(500, 401), u"Посмотрите его журнал"_s},
            {failed(418, 0), u"(HTTP 418)"_s},
            {failed(200, 0), u"агентам нужен JSON"_s},
        };
        for (const Row &row : rows) {
            const QString advice = serverAdvice(row.failure);
            QVERIFY2(advice.contains(row.part), qPrintable(advice));
            QVERIFY2(!advice.contains("secret"_L1) && advice.endsWith(u'.'), qPrintable(advice));
        }
    }

    void aCatalogueHoldsWhatTheAgentsCanUse()
    {
        struct Row {
            QString provider;
            QStringList ids;
            QString kept;
        };
        const QString own = ownServerName();
        const QList<Row> rows{
            {u"OpenAI"_s,
             {u"gpt-4o"_s, u"gpt-4o-audio"_s, u"o1-mini"_s, u"gpt-3.5"_s, u"my-gpt-5"_s, u"gpt-4o"_s, u"gpt-5-image"_s,
              u"o3-realtime"_s},
             u"gpt-4o o1-mini"_s},
            {u"Gemini"_s,
             {u"models/gemini-2"_s, u"models/gemini-embedding"_s, u"Gemini-x"_s, u"gemini-tts"_s, u"gemini-1"_s},
             u"gemini-1 gemini-2"_s},
            {u"Alem Plus"_s, {u"Qwen3"_s, u"qwen-embedding"_s, u"llama"_s, u"models/qwen"_s}, u"Qwen3 models/qwen"_s},
            {own, {u"b"_s, u"llama"_s, u"b"_s, u"a\nb"_s, QString(201, u'x'), u"my-sekret-key"_s, u""_s}, u"b llama"_s},
        };
        for (const Row &row : rows) {
            QJsonArray data{5, QJsonObject{{u"id"_s, 5}}};
            for (const QString &id : row.ids)
                data.append(QJsonObject{{u"id"_s, id}});
            const Catalog catalog = catalogOf(row.provider, WireReply::text({{u"data"_s, data}}), u"sekret"_s);
            QCOMPARE(catalog.models.join(u' '), row.kept);
            QVERIFY(catalog.isList && !catalog.isCut);
        }
        QVERIFY(catalogOf(own, "{\"object\":\"list\",\"data\":null}").isList);
        for (const QByteArray &body :
             {QByteArray("<html>"), QByteArray("{}"), QByteArray("[]"), QByteArray(99999, '[')})
            QVERIFY(!catalogOf(own, body).isList);
    }
};

QTEST_GUILESS_MAIN(MeasurePlanTest)
#include "tst_measure_plan.moc"
