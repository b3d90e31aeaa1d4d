// SPDX-License-Identifier: MIT
#include "local_answer.h"

#include <string_view>

#include "fenlo/settings.h"

namespace fenlo::launcher {

// Scans the command line for the two options answered without the client, and builds their texts
// from fixed wording plus the version and engine settings.
std::string version_text() {
  return std::string("fenlopc ") + settings::kVersion +
         "\n"
         "版权所有 © fenlopc 开发者\n"
         "本程序以 MIT 许可证发布，不提供任何担保。\n";
}

std::string help_text() {
  return std::string(
             "用法：fenlopc [--help | --version]\n"
             "\n"
             "朔禾加速器的 Linux 桌面客户端：用连接凭证换取连接配置，启动网络引擎 quorl，\n"
             "显示连接状态，并常驻系统托盘（托盘菜单的“退出”结束程序）。\n"
             "\n"
             "  --help     显示本帮助后退出\n"
             "  --version  显示版本后退出\n"
             "\n"
             "其他参数交给客户端，客户端不使用它们。\n"
             "\n"
             "连接配置：~/.conf/quorl.conf\n"
             "网络引擎：") +
         settings::kEngineProgram +
         "（经 pkexec 或 kdesudo 以 root 身份运行）\n"
         "详见 man fenlopc。\n";
}

std::optional<std::string> local_answer(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    // A null entry ends the scan; it must be caught before the string_view is built, which would
    // read through it.
    if (argument == nullptr) break;
    const std::string_view a(argument);
    // Whole, case-sensitive match: -h or --help=x falls through to the client.
    if (a == "--help") return help_text();
    if (a == "--version") return version_text();
  }
  return std::nullopt;
}

}  // namespace fenlo::launcher
