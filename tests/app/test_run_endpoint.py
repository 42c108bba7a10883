"""vesk --run against a real server: the whole pipeline, and where a key must never be found."""
import shutil

import pytest

from model import page, plan, tool, verdict

KEY = "sekret-Ключ-0123456789"
WITH_KEY = "--key-env", "VESK_TEST_KEY"
ADDRESS = "Проверьте модель и адрес API. Нужен HTTPS, либо HTTP для localhost."


@pytest.fixture
def keyed(vesk, model):
    """A run on the server with the key."""
    def run(*more):
        return vesk.run(vesk.calculator, *model.options(), *WITH_KEY, *more, environment={"VESK_TEST_KEY": KEY})
    return run


def authorizations(model):
    keys = {headers["Authorization"] for headers in model.headers}
    return {key and key.encode("latin1").decode() for key in keys}


def test_a_server_carries_a_request_to_a_finished_project(vesk, model, keyed):
    model.pace = 0.01
    html = "<!doctype html><meta name=viewport content='width=device-width'><title>К</title><h1>Калькулятор</h1>{}"
    model.answers = {
        "planner": plan(("code", {"path": "calculator.html"})),
        "coding": lambda given: page("calculator.html", html.format(
            "<script>const b=0; if (b===0) document.title='Ноль'</script>" if "fixes" in given["artifact"] else "")),
        "correctness_reviewer": lambda given: verdict(
            *["Деление на ноль"] * ("b===0" not in given["artifact"]["file"]["content"])),
        "coordinator": {"summary": "Нужно решение", "question": "Как?", "options": ["Рядом", "Отдельно"]},
    }
    ended = keyed("--allow-commands")
    assert ended.code == 0 and ended.out.startswith("Задача завершена."), ended.said
    if shutil.which("node") and shutil.which("chromium"):
        assert "Проверить сайт в браузере — код завершения 0; успешно" in ended.out
    assert "деморежим" not in ended.said  # this was a model over the network
    assert b"b===0" in vesk.files()["calculator.html"]
    assert model.asked.count("coding") == 2
    assert authorizations(model) == {"Bearer " + KEY}
    assert model.bodies[0]["model"] == "any"


def test_a_key_is_taken_without_what_stands_round_it(vesk, model):
    model.broken = 401, b"{}"
    for given, sent in (f"  {KEY}\r\n", "Bearer " + KEY), (" \n", None), ("a\x01b", None):
        model.headers.clear()
        ended = vesk.run("x", *model.options(), *WITH_KEY, environment={"VESK_TEST_KEY": given})
        assert authorizations(model) == ({sent} if sent else set()) and ended.code == (1 if sent else 2), ended.said


@pytest.mark.parametrize("broken", [
    *((status, b'{"error":{"message":"Bad key %b (sk-abcdef)"}}' % KEY.encode())
      for status in (400, 401, 403, 404, 429, 500)),
    (None,), (200, b"Bad key " + KEY.encode())], ids=lambda broken: f"{broken[0]}")
def test_the_key_is_nowhere_to_be_found(vesk, model, keyed, broken):
    model.broken = broken
    ended = keyed("--json")
    assert ended.code == 1 and authorizations(model) == {"Bearer " + KEY}
    traces = ended.said.encode() + b"".join(path.read_bytes() for path in vesk.folder.rglob("*") if path.is_file())
    assert KEY.encode() not in traces and b"sk-abcdef" not in traces


def test_programs_do_not_inherit_the_key(vesk, model, keyed):
    model.answers["planner"] = plan(tool("/bin/sh", "-c", "env > env.txt"))
    assert keyed("--allow-commands").code == 0
    assert b"VESK_SECRETS=file" in vesk.files()["env.txt"]
    assert b"VESK_TEST_KEY" not in vesk.files()["env.txt"]


@pytest.mark.parametrize("stored", [KEY, None])
def test_without_a_variable_the_stored_key_is_used(vesk, model, stored):
    if stored:
        vesk.keep_key(model.url, stored)
    model.broken = 400, b"{}"
    # No proxy gets to see what goes to this machine.
    assert vesk.run("x", *model.options(), environment={"http_proxy": "http://127.0.0.1:9"}).code == 1
    assert authorizations(model) == {stored and "Bearer " + stored}


def test_what_is_connected_is_asked(vesk, model):
    def connect(key):
        return vesk.call("--data-dir", vesk.data, "--connect-qwen-environment",
                         environment={"VESK_QWEN_API_KEY": key, "VESK_ALEM_URL": model.url})
    assert connect(" \n").code == 2 and not model.bodies and not vesk.data.exists()
    model.broken = 401, b'{"error":"bad %b"}' % KEY.encode()
    refused = connect(KEY)
    assert refused.code == 1 and "Не удалось подключиться." in refused.err and KEY not in refused.said
    assert "деморежим" in vesk.run(vesk.build).said  # nothing is connected
    model.broken = None
    connected = connect(f" {KEY}\n")
    assert connected.code == 0 and "Qwen 3.8 подключён · Alem Plus" in connected.err

    model.broken = 400, b"{}"
    ended = vesk.run("x")
    assert ended.code == 1 and f"Модель: qwen3-8, {model.url} (подключена в окне)." in ended.err
    assert authorizations(model) == {"Bearer " + KEY} and model.bodies[-1]["model"] == "qwen3-8"
    asked = len(model.bodies)
    assert "деморежим" in vesk.run(vesk.build, "--mock").said and len(model.bodies) == asked
    assert vesk.run("x", "--mock", *model.options()).code == 2


@pytest.mark.parametrize("url, text", [
    ("http://192.168.0.1/v1", ADDRESS),
    ("https://me:secret@127.0.0.1/v1", ADDRESS),
    ("nonsense", ADDRESS),
    ("http://127.0.0.1:9/v1", "Нет ответа сервера: проверьте соединение и адрес API."),
])
def test_a_bad_connection_ends_with_a_clear_text(vesk, url, text):
    ended = vesk.run(vesk.calculator, "--endpoint", url, "--model", "any")
    assert ended.code == 1 and text in ended.said
