#pragma once
// What the children print on Windows set up in other languages: wsl.exe-like instance listings and
// installation lines (wsl.exe writes them in UTF-16LE, with CR LF), and Linux programs' output run
// through wsl.exe (UTF-8, LF), in English, German, Russian, Chinese and Japanese. The listings hold
// an existing "tessnode", stopped, under the language's own column headers.

#include <string>
#include <vector>

#include "wsl/text.hpp"

namespace tessnode::testing {

struct LocalizedOutput {
    const char* language;
    std::string listing;       // wsl --list --verbose
    std::string stopped;       // the listing's state of "tessnode"
    std::string install;       // wsl --install
    std::string linux_output;  // apt and the node installer inside the instance
};

inline const std::vector<LocalizedOutput>& localized_outputs() {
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
    return outputs;
}

// UTF-8 text as UTF-16LE bytes, no byte-order mark.
inline std::string utf16le(const std::string& utf8) {
    std::string out;
    const auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (const char32_t c : wsl::to_code_points(utf8)) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace tessnode::testing
