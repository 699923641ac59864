/*
 * Holds fixed sample texts for tests that parse output in other display languages, and turns UTF-8
 * text into UTF-16LE bytes. localized_outputs gives five languages, each with a verbose instance
 * listing, the state word that listing shows for "tessnode", an install run's text and output from
 * programs inside the instance. wsl_texts gives, per language, the same five messages in a fixed
 * order. Both tables are built once, on first call, as function-local statics and returned by
 * const reference. The strings are stored as UTF-8 with their line ends, and a test wanting the
 * UTF-16LE form passes them through utf16le.
 */
#pragma once
// What the children print on Windows set up in other languages: wsl.exe-like instance listings and
// installation lines (wsl.exe writes them in UTF-16LE, with CR LF), and Linux programs' output run
// through wsl.exe (UTF-8, LF), in English, German, Russian, Chinese and Japanese (the listings hold
// an existing "tessnode", stopped, under the language's own column headers); and wsl.exe's own
// texts in all of its languages.

#include <string>
#include <vector>

#include "wsl/text.hpp"

namespace tessnode::testing {

// One language's samples, all UTF-8 in source; listing and install end lines with CR LF,
// linux_output with LF only.
struct LocalizedOutput {
    // A plain label such as "German", useful for naming the case that failed.
    const char* language;
    std::string listing;       // wsl --list --verbose
    // Equal, letter for letter, to the state column of the tessnode row in listing, so a parsed
    // state can be compared with it; in the German sample both read "Beendet".
    std::string stopped;       // the listing's state of "tessnode"
    // Progress lines followed by a success line that asks for a restart, in that language.
    std::string install;       // wsl --install
    // Every sample ends with "Node Token: a1B2c3" left in English, so a value can be picked out
    // whatever language surrounds it; some samples use the single ellipsis character and others
    // three dots.
    std::string linux_output;  // apt and the node installer inside the instance
};

// The function-local static is initialized once, and C++11 makes that initialization thread-safe,
// so tests on several threads may call this.
inline const std::vector<LocalizedOutput>& localized_outputs() {
    // In each listing the first data row carries an asterisk and a running state, the tessnode row
    // has none and is stopped, and the column starts differ between languages: the state header
    // begins at character 18 in English and 16 in Chinese.
    static const std::vector<LocalizedOutput> outputs = {
        {"English",
         "  NAME            STATE           VERSION\r\n"
         "* Ubuntu-24.04    Running         2\r\n"
         "  tessnode        Stopped         2\r\n",
         "Stopped",
         "Installing: Virtual Machine Platform\r\n"
         "Virtual Machine Platform has been installed.\r\n"
         "The requested operation is successful. Changes will not be effective until the system is "
         "rebooted.\r\n",
         "Reading package lists... Done\nSetting up tnd (1.2.3) ...\nNode Token: a1B2c3\n"},
        {"German",
         "  NAME            STATUS          VERSION\r\n"
         "* Ubuntu-24.04    Aktiv           2\r\n"
         "  tessnode        Beendet         2\r\n",
         "Beendet",
         "Wird installiert: VM-Plattform\r\n"
         "VM-Plattform wurde installiert.\r\n"
         "Der angeforderte Vorgang wurde erfolgreich abgeschlossen. Änderungen werden erst nach "
         "einem "
         "Neustart des Systems wirksam.\r\n",
         "Paketlisten werden gelesen… Fertig\ntnd (1.2.3) wird eingerichtet …\nNode Token: "
         "a1B2c3\n"},
        {"Russian",
         "  ИМЯ             СОСТОЯНИЕ       ВЕРСИЯ\r\n"
         "* Ubuntu-24.04    Выполняется     2\r\n"
         "  tessnode        Остановлено     2\r\n",
         "Остановлено",
         "Установка: Платформа виртуальной машины\r\n"
         "Платформа виртуальной машины установлена.\r\n"
         "Запрошенная операция выполнена успешно. Изменения вступят в силу после перезагрузки "
         "системы.\r\n",
         "Чтение списков пакетов… Готово\nНастраивается пакет tnd (1.2.3) …\nNode Token: a1B2c3\n"},
        {"Chinese",
         "  名称            状态            版本\r\n"
         "* Ubuntu-24.04    正在运行        2\r\n"
         "  tessnode        已停止          2\r\n",
         "已停止",
         "正在安装: 虚拟机平台\r\n"
         "已安装 虚拟机平台。\r\n"
         "请求的操作成功。直到重新启动系统前更改将不会生效。\r\n",
         "正在读取软件包列表... 完成\n正在设置 tnd (1.2.3) ...\nNode Token: a1B2c3\n"},
        {"Japanese",
         "  名前            状態            バージョン\r\n"
         "* Ubuntu-24.04    実行中          2\r\n"
         "  tessnode        停止            2\r\n",
         "停止",
         "インストール中: 仮想マシン プラットフォーム\r\n"
         "仮想マシン プラットフォーム はインストールされました。\r\n"
         "要求された操作は正常に終了しました。変更を有効にするには、システムを再起動する必要があり"
         "ます。\r\n",
         "パッケージリストを読み込んでいます... 完了\ntnd (1.2.3) を設定しています ...\nNode "
         "Token: a1B2c3\n"},
    };
    // The same object on every call, so references and pointers into it stay valid for the whole
    // process.
    return outputs;
}

// wsl.exe's own texts in each of its 22 languages, as it prints them (an older wsl.exe in UTF-16LE,
// a newer one given WSL_UTF8=1 in UTF-8, each line ended by CR LF), without the line end: its
// localhost-proxy warning, its error for an unexpected failure (the system's text and the code
// line), and two of its messages.
struct WslTexts {
    // Regional variants are kept as separate entries because their texts differ, e.g. the two
    // Portuguese entries spell the proxy warning differently.
    const char* language;
    // Every entry has exactly five strings in the same order (proxy warning, failure text,
    // error-code line, missing-distribution message, success message), so a test can index by
    // position across languages.
    std::vector<std::string> texts;
};

// Each proxy warning starts with "wsl: ", and each error-code line keeps Wsl/Service/E_UNEXPECTED
// untranslated while its label and separator vary; French puts a space before the colon.
inline const std::vector<WslTexts>& wsl_texts() {
    // Some texts use the typographic apostrophe U+2019 rather than the ASCII one, e.g. "doesn’t"
    // in the United Kingdom English warning, so matching must not assume ASCII punctuation.
    static const std::vector<WslTexts> texts = {
        {"English (United States)",
         {"wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode does not support localhost proxies.",
          "Catastrophic failure",
          "Error code: Wsl/Service/E_UNEXPECTED",
          "There is no distribution with the supplied name.",
          "The operation completed successfully."}},
        {"English (United Kingdom)",
         {"wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode doesn’t support localhost proxies.",
          "Catastrophic failure",
          "Error code: Wsl/Service/E_UNEXPECTED",
          "There is no distribution with the supplied name.",
          "The operation completed successfully."}},
        {"Czech",
         {"wsl: Byla zjištěna konfigurace proxy serveru localhost, která se ale nezrcadlí do WSL. WSL v režimu NAT nepodporuje proxy servery localhost.",
          "Kritická chyba",
          "Kód chyby: Wsl/Service/E_UNEXPECTED",
          "Neexistuje žádná distribuce se zadaným názvem.",
          "Operace byla úspěšně dokončena."}},
        {"Danish",
         {"wsl: Der blev registreret en localhost-proxykonfiguration, men den spejles ikke til WSL. WSL i NAT-tilstand understøtter ikke localhost-proxyer.",
          "Katastrofal fejl",
          "Fejlkode: Wsl/Service/E_UNEXPECTED",
          "Der findes ingen distribution med det angivne navn.",
          "Handlingen er fuldført."}},
        {"German",
         {"wsl: Es wurde eine localhost-Proxykonfiguration erkannt, aber nicht in WSL gespiegelt. WSL im NAT-Modus unterstützt keine localhost-Proxys.",
          "Schwerwiegender Fehler",
          "Fehlercode: Wsl/Service/E_UNEXPECTED",
          "Es gibt keine Distribution mit dem angegebenen Namen.",
          "Der Vorgang wurde erfolgreich beendet."}},
        {"Spanish",
         {"wsl: Se detectó una configuración de proxy localhost, pero no se reflejó en WSL. WSL en modo NAT no admite servidores proxy localhost.",
          "Error catastrófico",
          "Código de error: Wsl/Service/E_UNEXPECTED",
          "No hay ninguna distribución con el nombre proporcionado.",
          "La operación se completó correctamente."}},
        {"Finnish",
         {"wsl: Havaittiin localhost-välityspalvelimen määritys, mutta sitä ei peilattu WSL:ään. NAT-tilassa oleva WSL ei tue localhost-välityspalvelimia.",
          "Vakava virhe",
          "Virhekoodi: Wsl/Service/E_UNEXPECTED",
          "Annetulla nimellä ei ole jakelua.",
          "Toiminto onnistui."}},
        {"French",
         {"wsl: Une configuration de proxy localhost a été détectée, mais elle n’est pas mise en miroir dans WSL. WSL en mode NAT ne prend pas en charge les proxys localhost.",
          "Défaillance irrémédiable",
          "Code d’erreur : Wsl/Service/E_UNEXPECTED",
          "Il n’existe aucune distribution portant le nom fourni.",
          "L’opération a réussi."}},
        {"Hungarian",
         {"wsl: A rendszer localhost proxykonfigurációt észlelt, de az nincs tükrözve a WSL-be. A NAT módban futó WSL nem támogatja a localhost proxykat.",
          "Katasztrofális hiba",
          "Hibakód: Wsl/Service/E_UNEXPECTED",
          "Nincs a megadott nevű disztribúció.",
          "A művelet sikeresen befejeződött."}},
        {"Italian",
         {"wsl: È stata rilevata una configurazione proxy localhost, ma non è stata con mirroring in WSL. WSL in modalità NAT non supporta i proxy localhost.",
          "Errore irreversibile",
          "Codice errore: Wsl/Service/E_UNEXPECTED",
          "Non esiste alcuna distribuzione con il nome specificato.",
          "Operazione completata."}},
        {"Japanese",
         {"wsl: localhost プロキシ構成が検出されましたが、WSL にミラーリングされていません。NAT モードの WSL では localhost プロキシはサポートされていません。",
          "致命的なエラーです",
          "エラー コード: Wsl/Service/E_UNEXPECTED",
          "指定された名前のディストリビューションはありません。",
          "この操作を正しく終了しました。"}},
        {"Korean",
         {"wsl: localhost 프록시 구성이 감지되었지만 WSL에 미러링되지 않았습니다. NAT 모드의 WSL은 localhost 프록시를 지원하지 않습니다.",
          "치명적인 오류입니다.",
          "오류 코드: Wsl/Service/E_UNEXPECTED",
          "제공된 이름의 배포가 없습니다.",
          "작업을 완료했습니다."}},
        {"Norwegian",
         {"wsl: Det ble oppdaget en localhost-proxykonfigurasjon, men den er ikke speilet til WSL. WSL i NAT-modus støtter ikke localhost-proxyer.",
          "Katastrofal feil",
          "Feilkode: Wsl/Service/E_UNEXPECTED",
          "Det finnes ingen distribusjon med det angitte navnet.",
          "Operasjonen er fullført."}},
        {"Dutch",
         {"wsl: Er is een localhost-proxyconfiguratie gedetecteerd, maar deze is niet gespiegeld naar WSL. WSL in NAT-modus ondersteunt geen localhost-proxy’s.",
          "Onherstelbare fout",
          "Foutcode: Wsl/Service/E_UNEXPECTED",
          "Er is geen distributie met de opgegeven naam.",
          "De bewerking is voltooid."}},
        {"Polish",
         {"wsl: Wykryto konfigurację serwera proxy localhost, ale nie została ona zdublowana do WSL. WSL w trybie NAT nie obsługuje serwerów proxy localhost.",
          "Błąd krytyczny",
          "Kod błędu: Wsl/Service/E_UNEXPECTED",
          "Nie ma dystrybucji o podanej nazwie.",
          "Operacja ukończona pomyślnie."}},
        {"Portuguese (Brazil)",
         {"wsl: Uma configuração de proxy localhost foi detectada, mas não foi espelhada no WSL. O WSL no modo NAT não dá suporte a proxies localhost.",
          "Falha catastrófica",
          "Código de erro: Wsl/Service/E_UNEXPECTED",
          "Não há nenhuma distribuição com o nome fornecido.",
          "A operação foi concluída com êxito."}},
        {"Portuguese (Portugal)",
         {"wsl: Foi detetada uma configuração de proxy localhost, mas não foi espelhada no WSL. O WSL no modo NAT não suporta proxies localhost.",
          "Falha catastrófica",
          "Código de erro: Wsl/Service/E_UNEXPECTED",
          "Não existe nenhuma distribuição com o nome fornecido.",
          "A operação foi concluída com êxito."}},
        {"Russian",
         {"wsl: Обнаружена конфигурация прокси-сервера localhost, но она не отражена в WSL. WSL в режиме NAT не поддерживает прокси-серверы localhost.",
          "Разрушительный сбой",
          "Код ошибки: Wsl/Service/E_UNEXPECTED",
          "Нет дистрибутива с указанным именем.",
          "Операция успешно завершена."}},
        {"Swedish",
         {"wsl: En localhost-proxykonfiguration identifierades men speglades inte till WSL. WSL i NAT-läge stöder inte localhost-proxyservrar.",
          "Oåterkalleligt fel",
          "Felkod: Wsl/Service/E_UNEXPECTED",
          "Det finns ingen distribution med det angivna namnet.",
          "Åtgärden har slutförts."}},
        {"Turkish",
         {"wsl: Bir localhost ara sunucu yapılandırması algılandı ancak WSL’ye yansıtılmadı. NAT modundaki WSL, localhost ara sunucularını desteklemiyor.",
          "Yıkıcı hata",
          "Hata kodu: Wsl/Service/E_UNEXPECTED",
          "Sağlanan adla bir dağıtım yok.",
          "İşlem başarıyla tamamlandı."}},
        {"Chinese (Simplified)",
         {"wsl: 检测到 localhost 代理配置，但未镜像到 WSL。NAT 模式下的 WSL 不支持 localhost 代理。",
          "灾难性故障",
          "错误代码: Wsl/Service/E_UNEXPECTED",
          "不存在具有所提供名称的分发。",
          "操作成功完成。"}},
        {"Chinese (Traditional)",
         {"wsl: 偵測到 localhost 代理設定，但未鏡像到 WSL。NAT 模式中的 WSL 不支援 localhost 代理。",
          "嚴重失敗",
          "錯誤碼: Wsl/Service/E_UNEXPECTED",
          "沒有具有所提供名稱的發佈版本。",
          "操作順利完成。"}},
    };
    // Built once like localized_outputs, so callers get a reference that never changes.
    return texts;
}

// UTF-8 text as UTF-16LE bytes, no byte-order mark.
inline std::string utf16le(const std::string& utf8) {
    // Each code point becomes one or two 16-bit units, each written low byte first.
    std::string out;
    // Only ever called with values below 0x10000, so two bytes hold the whole unit.
    const auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (const char32_t c : wsl::to_code_points(utf8)) {
        // A code point below 0x10000 takes one unit: "A" (U+0041) becomes bytes 41 00 and "é"
        // (U+00E9) becomes E9 00.
        if (c < 0x10000) {
            unit(c);
        } else {
            // Above that, c - 0x10000 fits in 20 bits; the top 10 go into a high surrogate and the
            // low 10 into a low one. U+1F600 gives 0xF600, hence D83D and DE00, written 3D D8 00
            // DE.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    // No byte-order mark is added, so the result holds exactly the text's own units.
    return out;
}

}  // namespace tessnode::testing
