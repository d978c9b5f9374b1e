#include "app/AppDelegate.h"

#include "capture/RecordingLiveWork.h"
#include "core/Log.h"

namespace {
const QString kShownKey = QStringLiteral("QuillonUpdateCardShownForVersion");
const QString kPreviewVersion = QStringLiteral("9.9.9");
}  // namespace

bool AppDelegate::quietLets(const QString& what) const {
  if (s_.attention->allowsUnasked()) return true;
  NSLog(QStringLiteral("Quillon: quiet: held ") + what);
  return false;
}

void AppDelegate::publishUpdaterSnapshot() { *deferInstall_ = env_.isActive() || recording(); }

void AppDelegate::configureUpdater() {
  std::weak_ptr<bool> alive = alive_;
  UpdaterHookSet hooks;
  hooks.onStatus = [this, alive](const QString& status) {
    Dispatch::toMain([this, alive, status] {
      if (alive.lock()) ui.updateStatusLine = QStringLiteral("Updates: on · ") + status;
    });
  };
  std::shared_ptr<std::atomic<bool>> defer = deferInstall_;
  hooks.shouldDeferInstall = [defer] { return defer->load(); };
  hooks.mustNotInstallNow = [] { return RecordingLiveWork::holdReason().has_value(); };
  hooks.onPendingUpdate = [this, alive](const QString& version) {
    Dispatch::toMain([this, alive, version] {
      if (!alive.lock() || !s_.updater->hasPendingUpdate()) return;
      ui.updateStatusLine = QStringLiteral("Updates: v") + version + QStringLiteral(" is ready");
      if (quietLets(QStringLiteral("update-ready card v") + version)) presentUpdateReadyCard(version);
    });
  };
  // The toast and the status line are main-thread state, so the hook hops there too.
  hooks.onJustUpdated = [this, alive](const QString& version) {
    Dispatch::toMain([this, alive, version] {
      if (!alive.lock()) return;
      if (quietLets(QStringLiteral("updated toast v") + version)) s_.updater->showToast(QStringLiteral("Quillon"), version);
      ui.updateStatusLine = QStringLiteral("Updates: on · updated to v") + version;
    });
  };
  publishUpdaterSnapshot();
  s_.updater->configure(std::move(hooks));
}

// One card at a time, and once per version across launches; the preview's
// version is neither compared nor remembered.
void AppDelegate::presentUpdateReadyCard(const QString& version) {
  if (ui.updateCardPresented) return;
  if (version != kPreviewVersion) {
    if (d_.stringForKey(kShownKey) == version) return;
    d_.set(kShownKey, version);
  }
  ui.updateCardPresented = true;
  std::weak_ptr<bool> alive = alive_;
  // Its close button ends the card like its later action, so a later version can show one.
  s_.console->presentUpdateReadyCard(version, [this, alive] {
    if (alive.lock()) dismissUpdateReadyCard();
  });
}

void AppDelegate::dismissUpdateReadyCard() {
  if (ui.updateCardPresented) s_.console->dismissUpdateReadyCard();
  ui.updateCardPresented = false;
}
