/*
 * Decides how a window answers the end of its page's web process, and builds the address and text
 * that answer needs. An end sets a flag that the next finished load turns into a time stamp, and a
 * later end is judged by both, so both events must be reported to the same object. The two free
 * functions keep no state.
 */
#include "desktop/src/window/page_recovery.h"

#include <array>
#include <utility>

#include "desktop/src/shell_core/permissions.h"

namespace tollvane::desktop {

PageEndAction PageRecovery::processEnded(Clock::time_point now) {
  const bool soon = reloading_ || (backAt_ && now - *backAt_ < kPageRecoverySpell);
  // The state stays as it is here, so ends that follow while a reload is pending get the message
  // too.
  if (soon) return PageEndAction::ShowMessage;
  reloading_ = true;
  return PageEndAction::Reload;
}

void PageRecovery::loadFinished(Clock::time_point now) {
  // Ordinary loads don't start the spell, so a first end soon after startup still gets a reload.
  if (!reloading_) return;
  reloading_ = false;
  backAt_ = now;
}

std::string reload_address(std::string_view uri, std::string_view startPage) {
  std::string_view page = isAppOrigin(uri) ? uri : startPage;
  std::string_view fragment;
  // The fragment comes off first, since a '?' after '#' belongs to it and must not start the
  // query.
  if (auto hash = page.find('#'); hash != std::string_view::npos) {
    fragment = page.substr(hash);
    page = page.substr(0, hash);
  }
  std::string_view query;
  if (auto mark = page.find('?'); mark != std::string_view::npos) {
    query = page.substr(mark + 1);
    page = page.substr(0, mark);
  }
  // The query's own pairs, less an earlier mark, then the mark.
  std::string out(page);
  out += '?';
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view pair = query.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // A bare "reloaded" is dropped too: "?a=1&reloaded&b=2#x" becomes "?a=1&b=2&reloaded=1#x".
    if (pair.empty() || pair.substr(0, pair.find('=')) == kReloadedQueryKey) continue;
    out.append(pair).append("&");
  }
  out.append(kReloadedQueryKey).append("=1");
  out.append(fragment);
  return out;
}

std::string_view page_gone_message(std::string_view language) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kMessages = {{
      {"en",
       "This window stopped working again soon after it was reloaded, so it was not reloaded a second time. "
       "Close it and start Tollvane Connect again."},
      {"zh-CN", "此窗口重新加载后不久再次停止工作，因此未再次重新加载。请关闭窗口并重新启动 Tollvane Connect。"},
      {"ja",
       "このウィンドウは再読み込みの直後に再び停止したため、もう一度は再読み込みしませんでした。"
       "ウィンドウを閉じて Tollvane Connect を起動し直してください。"},
      {"ko",
       "이 창이 다시 불러온 직후 또 멈춰서 한 번 더 불러오지 않았습니다. 창을 닫고 Tollvane Connect를 다시 "
       "시작하세요."},
      {"es",
       "Esta ventana dejó de funcionar de nuevo poco después de volver a cargarse, así que no se volvió a cargar "
       "otra vez. Ciérrala e inicia Tollvane Connect de nuevo."},
      {"fr",
       "Cette fenêtre a de nouveau cessé de fonctionner peu après avoir été rechargée ; elle n'a donc pas été "
       "rechargée une seconde fois. Fermez-la et relancez Tollvane Connect."},
      {"th",
       "หน้าต่างนี้หยุดทำงานอีกครั้งไม่นานหลังจากโหลดใหม่ จึงไม่ได้โหลดใหม่เป็นครั้งที่สอง "
       "ปิดหน้าต่างแล้วเปิด Tollvane Connect ใหม่"},
      {"ru",
       "Это окно снова перестало работать вскоре после перезагрузки, поэтому повторно оно не перезагружалось. "
       "Закройте его и запустите Tollvane Connect снова."},
      {"vi",
       "Cửa sổ này lại ngừng hoạt động ngay sau khi được tải lại, nên không được tải lại lần nữa. "
       "Hãy đóng cửa sổ và khởi động lại Tollvane Connect."},
  }};
  // Codes must match exactly, so "zh" or "en-US" gets English.
  for (const auto& [code, text] : kMessages)
    if (code == language) return text;
  // English must stay the first entry.
  return kMessages.front().second;
}

}  // namespace tollvane::desktop
