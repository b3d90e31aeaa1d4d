// SPDX-License-Identifier: MIT
// Every text the user reads in fenlopc: the window, the home screen, dialogs,
// toasts and the tray. A change of wording is made here and nowhere else; the
// end-to-end tests find controls by these texts, so they change with them.
//
// Not here: the terminal's --help and --version answers, which are put
// together with paths and the version (launcher/local_answer.cc), and log lines
// (plain ASCII, marked "fixed:" where they are written).
#pragma once

namespace fenlo::texts {

// ---- the window (launcher/my_application.cc) ----

inline constexpr char kWindowTitle[] = "朔禾加速器";

// ---- the home screen (client/ui/home_page.cc, screen_model.cc, status_text.cc) ----

// The app bar.
inline constexpr char kHomeTitle[] = "设置";

// The details view's labels.
inline constexpr char kNameLabel[] = "名称:";
inline constexpr char kAddressLabel[] = "IP:";
inline constexpr char kMaskLabel[] = "网络掩码:";
inline constexpr char kStatusLabel[] = "连接状态:";

// The credential view's fields: the credential (its label, also its accessible
// name, and the hint in the empty field) and the fixed address (label and suffix).
inline constexpr char kCredentialField[] = "连接凭证";
inline constexpr char kCredentialHint[] = "请粘贴连接凭证";
inline constexpr char kAddressField[] = "IP";

// The buttons.
inline constexpr char kEditCredentialButton[] = "凭证输入";
inline constexpr char kConnectButton[] = "连接";
inline constexpr char kDisconnectButton[] = "断开连接";
inline constexpr char kViewDetailsButton[] = "查看详情";

// The connection's status, as shown.
inline constexpr char kStatusConnecting[] = "连接中...";
inline constexpr char kStatusConnected[] = "已连接";
inline constexpr char kStatusDisconnecting[] = "断开连接...";
inline constexpr char kStatusDisconnected[] = "未连接";

// ---- toasts (client/ui/home_state.cc, client/engine/launch_plan.cc) ----

inline constexpr char kToastMissingCredential[] = "必须填写连接凭证";
inline constexpr char kToastBadAddress[] = "IP地址格式错误";
inline constexpr char kToastNoSudo[] = "无法找到sudo可执行文件";

// ---- dialogs (client/ui/dialogs.cc, client/ui/home_state.cc) ----

inline constexpr char kAlertTitle[] = "错误";
inline constexpr char kAlertClose[] = "关闭";
inline constexpr char kPasswordTitle[] = "启动服务需要验证身份，请输入您的登陆密码：";

// Asked before a close ends the program (no tray, a connection up).
inline constexpr char kQuitTitle[] = "退出";
inline constexpr char kQuitMessage[] =
    "桌面没有系统托盘，窗口关闭后无法再打开。退出程序将断开当前连接，确定退出吗？";
inline constexpr char kQuitConfirm[] = "退出";
inline constexpr char kQuitCancel[] = "取消";

// ---- the token exchange's errors, on the screen or in the error dialog
// (client/token/token_answer.cc, token_request.cc) ----

inline constexpr char kNoDeviceInfo[] = "没有权限获取设备信息，请使用管理员重试";
inline constexpr char kCredentialRefused[] = "凭证验证错误";
inline constexpr char kNoAnswer[] = "获取凭证错误";
inline constexpr char kRequestFailed[] = "获取凭证出错!";
inline constexpr char kTooLarge[] = "凭证服务的应答过大";
inline constexpr char kTooManyRedirects[] = "凭证服务重定向次数过多";
inline constexpr char kInsecureRedirect[] = "凭证服务重定向到非 HTTPS 地址，已拒绝";
inline constexpr char kBadRedirect[] = "凭证服务的重定向地址无效";
// Followed by the reason the file could not be written.
inline constexpr char kCannotSave[] = "无法保存连接配置：";
inline constexpr char kTooManyInterim[] = "凭证服务的中间应答过多";
// Followed by " (HTTP <status>)".
inline constexpr char kUnreadableAnswer[] = "凭证服务的应答无法识别";

// ---- the engine's errors, on the screen (client/engine/output_monitor.cc) ----

inline constexpr char kNoTapMessage[] =
    "没有找到TAP网络驱动器,或已被占用,您可以在任务管理器中检查是否有多个quorl.exe进程,"
    "删掉后重试.或者在设备管理器中检查是否有TAP网络设备,如没有则在菜单点击安装朔禾网络驱动器";
inline constexpr char kSetAddressMessage[] =
    "无法设置网络驱动器的网卡IP,可能被占用.您可以在任务管理器中检查是否有多个quorl.exe进程,"
    "删掉后重试";
inline constexpr char kWindowsStderrMessage[] = "连接时收到异常信号，请检查是否完成连接";
inline constexpr char kStderrMessage[] = "无法执行连接命令";

// ---- the tray (client/ui/tray.cc, client/ui/home_state.cc, client/ui/tray_status.cc) ----

inline constexpr char kTrayTitle[] = "朔禾";
inline constexpr char kTrayToolTip[] = "朔禾加速器";
inline constexpr char kMenuShowWindow[] = "显示窗口";
inline constexpr char kMenuExit[] = "退出";
// The tooltip's description below the status when a connection ended without
// the user's disconnect and no error line says more.
inline constexpr char kTrayConnectionLost[] = "连接已断开";

// ---- desktop notifications (client/ui/tray_status.cc) ----

inline constexpr char kNoticeConnectedTitle[] = "朔禾加速器已连接";
inline constexpr char kNoticeLostTitle[] = "朔禾加速器连接已断开";
inline constexpr char kNoticeLostBody[] = "连接意外中断，点击此处打开窗口重新连接";
inline constexpr char kNoticeFailedTitle[] = "朔禾加速器连接失败";
inline constexpr char kNoticeFailedBody[] = "未能建立连接，点击此处打开窗口查看详情";

}  // namespace fenlo::texts
