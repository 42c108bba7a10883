#include "chat_request.h"
#include "credential_store.h"
#include "endpoints.h"
#include "files.h"
#include "json_text.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vesk;

namespace {

LLMRequest requestOf(const QString &role, const QJsonObject &input)
{
    return {u"id"_s, role, u"Система"_s, input, 2048};
}

ChatSettings settingsOf(const QString &url)
{
    ChatSettings settings;
    settings.url = url;
    settings.model = u"any"_s;
    return settings;
}

QJsonObject preview(const QString &path)
{
    return {{u"preview"_s, path}};
}

QString userText(const QJsonObject &body)
{
    return body["messages"_L1][1]["content"_L1].toString();
}

} // namespace

class ChatRequestTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlySafeAddressesAreSentTo()
    {
        for (const QString &url :
             {u"https://api.example.org/v1"_s, u"https://api.example.org/v1/"_s, u"http://localhost:8080/v1"_s,
              u"http://127.0.0.1/v1"_s, u"http://[::1]:11434/v1"_s}) {
            const QUrl address = chatAddress(settingsOf(url));
            QVERIFY2(mayBeSent(address, u"any"_s), qPrintable(url));
            QVERIFY(!mayBeSent(address, {}));
            QVERIFY(address.path() == "/v1/chat/completions"_L1);
        }
        for (const QString &url :
             {u"http://192.168.0.10/v1"_s, u"http://127.0.0.1.example.org/v1"_s, u"http://127.0.0.2/v1"_s,
              u"https://user:secret@api.example.org/v1"_s, u"https://user@api.example.org/v1"_s,
              u"ftp://localhost/v1"_s, u"file:///etc"_s, u"/v1"_s, QString(), u"http://[bad/v1"_s})
            QVERIFY2(!mayBeSent(chatAddress(settingsOf(url)), u"any"_s), qPrintable(url));
    }

    void theKeyOfAnAgentHasANameOfItsOwn() { QCOMPARE(agentTarget(u"1b2c"_s), u"VESK:agent:1b2c"_s); }

    void aPlainCallHasFiveKeys()
    {
        const QJsonObject input = object(u"{'task':{'title':'Игра'}}"_s);
        const QJsonObject body = chatBody(requestOf(u"planner"_s, input), settingsOf(u"http://localhost/v1"_s));
        QCOMPARE(body.keys(),
                 (QStringList{u"max_tokens"_s, u"messages"_s, u"model"_s, u"response_format"_s, u"temperature"_s}));
        QCOMPARE(body["messages"_L1][0], (QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, u"Система"_s}}));
        QCOMPARE(userText(body), json(input));
        QCOMPARE(body["max_tokens"_L1].toInt(), 2048);
        QCOMPARE(body["temperature"_L1].toDouble(), 0.2);
    }

    void aServerIsAskedForJsonInTheWayItKnows()
    {
        ChatSettings settings = settingsOf(u"http://localhost/v1"_s);
        for (const auto &[mode, type] : {std::pair{JsonMode::Object, u"json_object"_s},
                                         {JsonMode::Schema, u"json_schema"_s},
                                         {JsonMode::Prompt, u""_s}}) {
            settings.json = mode;
            const QJsonValue format = chatBody(requestOf(u"chat"_s, {}), settings)["response_format"_L1];
            QCOMPARE(format["type"_L1].toString(), type);
            QCOMPARE(format["json_schema"_L1]["schema"_L1]["type"_L1].toString() == "object"_L1,
                     mode == JsonMode::Schema);
        }
    }

    void theModelThatThinksIsToldNotTo()
    {
        ChatSettings settings = settingsOf(u"http://localhost/v1"_s);
        settings.model = u"qwen3-8"_s;
        const QJsonObject body = chatBody(requestOf(u"chat"_s, {{u"a"_s, 1}}), settings);
        QCOMPARE(userText(body), u"{\"a\":1}\n/no_think"_s);
        QCOMPARE(body["stream"_L1], true);
        QCOMPARE(body["chat_template_kwargs"_L1]["enable_thinking"_L1], false);
        QCOMPARE(body["stream_options"_L1]["include_usage"_L1], true);
        settings.model = u"qwen3-80"_s;
        QVERIFY(!chatBody(requestOf(u"chat"_s, {}), settings).contains("stream"_L1));
    }

    void theResponsesDialectHasItsOwnBody()
    {
        ChatSettings settings = settingsOf(endpoint(u"OpenAI"_s));
        settings.useResponses = true;
        const QJsonObject body = chatBody(requestOf(u"chat"_s, {{u"a"_s, 1}}), settings);
        QVERIFY(chatAddress(settings).path().endsWith("/v1/responses"_L1));
        QCOMPARE(body.keys(),
                 (QStringList{u"input"_s, u"instructions"_s, u"max_output_tokens"_s, u"model"_s, u"store"_s,
                              u"stream"_s, u"text"_s}));
        QCOMPARE(body["input"_L1][0]["content"_L1][0]["text"_L1].toString(),
                 u"Return one JSON object matching the instructions.\n{\"a\":1}"_s);
        QCOMPARE(body["store"_L1], false);
    }

    void imagesAreReadFromAssetsOnly()
    {
        write(u"project/assets/ok.preview.jpg"_s);
        write(u"project/assets/full.preview.jpg"_s, 1048576);
        write(u"project/assets/large.preview.jpg"_s, 1048577);
        write(u"project/assets/photo.jpg"_s);
        write(u"project/other/x.preview.jpg"_s);
        write(u"outside.preview.jpg"_s);
        QVERIFY(QFile::link(folder.filePath(u"outside.preview.jpg"_s),
                            folder.filePath(u"project/assets/link.preview.jpg"_s)));
        const auto count
            = [&](const QString &path) { return mediaImages({preview(path)}, folder.filePath(u"project"_s)).size(); };

        QCOMPARE(count(u"assets/ok.preview.jpg"_s), 1);
        QCOMPARE(count(u"assets/full.preview.jpg"_s), 1);
        QCOMPARE(count(u"other/../assets/ok.preview.jpg"_s), 1);
        for (const QString &path : {u"assets/large.preview.jpg"_s, u"assets/photo.jpg"_s, u"other/x.preview.jpg"_s,
                                    u"assets/../../outside.preview.jpg"_s, u"assets/link.preview.jpg"_s,
                                    u"assets/no.preview.jpg"_s, u""_s, u"assets"_s})
            QVERIFY2(count(path) == 0, qPrintable(path));
        QCOMPARE(mediaImages({preview(u"assets/ok.preview.jpg"_s)}, {}).size(), 0);
    }

    void atMostEightImagesGoAlong()
    {
        write(u"project/assets/ok.preview.jpg"_s, 3);
        QJsonArray media{preview(u"assets/missing.preview.jpg"_s)};
        for (int i = 0; i < 9; ++i)
            media.append(preview(u"assets/ok.preview.jpg"_s));
        ChatSettings settings = settingsOf(endpoint(u"Gemini"_s));
        settings.root = folder.filePath(u"project"_s);
        const QJsonObject input{{u"media"_s, media}};

        const QJsonObject body = chatBody(requestOf(u"chat"_s, input), settings);
        const QJsonArray parts = body["messages"_L1][1]["content"_L1].toArray();
        QCOMPARE(parts.size(), 9);
        QCOMPARE(parts[1]["image_url"_L1]["url"_L1].toString(), u"data:image/jpeg;base64,eHh4"_s);
        QVERIFY(parts[0]["text"_L1].toString().contains("\"image_count\":8"_L1));

        // A judge gets no picture, and neither does a server that takes none.
        QVERIFY(!userText(chatBody(requestOf(u"risk_judge"_s, input), settings)).isEmpty());
        settings.url = u"http://localhost/v1"_s;
        QVERIFY(!userText(chatBody(requestOf(u"chat"_s, input), settings)).isEmpty());
        settings.images = true;
        QCOMPARE(chatBody(requestOf(u"chat"_s, input), settings)["messages"_L1][1]["content"_L1].toArray().size(), 9);
    }

    void aModelThatCannotSeeIsTold()
    {
        const QJsonObject input = object(u"{'task':{'media':[{'preview':'assets/ok.preview.jpg'}]}}"_s);
        const QJsonObject sent
            = parseObject(userText(chatBody(requestOf(u"chat"_s, input), settingsOf(u"http://localhost/v1"_s))));
        QCOMPARE(sent["media_delivery"_L1]["image_count"_L1], 0);
        QVERIFY(sent["media_delivery"_L1]["note"_L1].toString().contains("Do not infer visual contents"_L1));
    }

    void framesFollowTheirItem()
    {
        const QString video = u"{'frames':[{'preview':'0'},{'preview':'1'}]}"_s;
        QCOMPARE(flattenedMedia(object(u"{'media':[%1,{'preview':'p'}]}"_s.arg(video))),
                 array(u"[%1,{'preview':'1'},{'preview':'p'}]"_s.arg(video)));
    }

private:
    void write(const QString &path, qsizetype size = 10) { save(folder.filePath(path), QByteArray(size, 'x')); }

    QTemporaryDir folder;
};

QTEST_APPLESS_MAIN(ChatRequestTest)
#include "tst_chat_request.moc"
