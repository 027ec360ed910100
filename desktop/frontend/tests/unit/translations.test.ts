import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../../src/bridge/sets';
import { allTables, LANGUAGE_INFO } from '../../src/i18n';
import { placeholders } from '../../src/i18n/table';

// The keys whose texts take values, with their placeholders.
const WITH_VALUES: Record<string, string[]> = {
  'activity.benchmarkFailed': ['reason'],
  'activity.benchmarkFinished': ['count'],
  'activity.benchmarkStarted': ['count'],
  'activity.benchmarkUploadFailed': ['reason'],
  'activity.openTarget': ['name'],
  'activity.scanned': ['count'],
  'activity.signedIn': ['name'],
  'activity.updated': ['version'],
  'app.version': ['version'],
  'auth.inviteReward': ['inviter', 'invitee'],
  'auth.inviteRewardInviteeOnly': ['invitee'],
  'auth.inviteRewardInviterOnly': ['inviter'],
  'auth.inviteStats': ['count', 'pending'],
  'batch.failedSummary': ['count', 'names'],
  'batch.title': ['count'],
  'benchmark.activity.count.analysis': ['count'],
  'benchmark.activity.count.commands': ['count'],
  'benchmark.activity.count.edits': ['count'],
  'benchmark.activity.count.reads': ['count'],
  'benchmark.activity.count.searches': ['count'],
  'benchmark.activity.count.tools': ['count'],
  'benchmark.activity.runningFor': ['time'],
  'benchmark.gradedBy': ['grader'],
  'benchmark.minutes': ['count'],
  'benchmark.progress.atLeastChanges': ['changes'],
  'benchmark.progress.completedCount': ['completed', 'total'],
  'benchmark.progress.lastActivityAgo': ['time'],
  'benchmark.progress.silentFor': ['time'],
  'benchmark.revision': ['revision'],
  'chat.sponsor': ['remaining'],
  'chat.title': ['name'],
  'config.officialOpen': ['name'],
  'consent.body': ['name'],
  'consent.confirm': ['name'],
  'consent.title': ['name'],
  'error.install_exited': ['status'],
  'error.terminal_exited': ['status'],
  'footer.connected': ['count'],
  'footer.terminalDefault': ['name'],
  'menuBar.balance': ['currency'],
  'operation.diagnosisFailed': ['name', 'reason'],
  'operation.diagnosisReady': ['name', 'verdict'],
  'operation.failed': ['name', 'reason'],
  'operation.installEnded': ['name', 'status'],
  'operation.installFailed': ['name', 'reason'],
  'operation.openFailed': ['name', 'reason'],
  'operation.terminalEnded': ['name', 'status'],
  ...Object.fromEntries(
    [
      'diagnosisStarted',
      'guideOpened',
      'installClosed',
      'installDownloaded',
      'installOpened',
      'installStarted',
      'installed',
      'needsInstall',
      'officialFailed',
      'officialOpened',
      'opened',
      'providerImportOpened',
      'ready',
      'started',
      'terminalStarted',
    ].map((k) => [`operation.${k}`, ['name']]),
  ),
  'overview.autoConfigurable': ['count'],
  'overview.connectionValue': ['count'],
  'overview.guideNeeded': ['count'],
  'overview.pendingUnit': ['count'],
  'overview.pendingValue': ['count'],
  'overview.lastFailed': ['name'],
  'overview.launchIn': ['name'],
  'overview.serviceDown': ['host'],
  'overview.serviceDownHint': ['seconds'],
  'overview.spendTrendPeak': ['amount'],
  'overview.spendTrendSummary': ['start', 'end', 'amount', 'date'],
  'overview.updateReady': ['version'],
  'project.addFailed': ['reason'],
  'project.launchTitle': ['name'],
  'project.remove': ['name'],
  'project.startIn': ['name'],
  'rail.favorite.add': ['name'],
  'rail.favorite.remove': ['name'],
  'rail.noMatch': ['query'],
  ...Object.fromEntries(
    [
      'cut_short',
      'empty',
      'host_not_found',
      'lost',
      'not_json',
      'refused',
      'service_error',
      'timeout',
      'tls',
      'unreachable',
      'web_page',
    ].map((k) => [`serviceFailure.${k}`, ['host']]),
  ),
  'settings.updateFound': ['version'],
  'settings.versionRow': ['version'],
  'update.summary': ['version'],
};

const ERROR_CODES = [
  'benchmark_busy',
  'benchmark_conflict',
  'benchmark_git',
  'benchmark_invalid',
  'benchmark_repository',
  'benchmark_service_unavailable',
  'benchmark_unavailable',
  'benchmark_upload_failed',
  'benchmark_upload_unavailable',
  'cancelled',
  'clipboard_failed',
  'consent_expired',
  'consent_required',
  'credential_store',
  'credentials_busy',
  'daily_limit_reached',
  'denied',
  'diagnostic_ai_missing',
  'disk_full',
  'expired',
  'handoff_start',
  'install_closed',
  'install_exited',
  'install_timeout',
  'installer_untrusted',
  'internal',
  'interrupted',
  'invalid_benchmark',
  'invalid_protocol',
  'invalid_request',
  'invalid_signature',
  'launch_failed',
  'launch_in_progress',
  'launch_timeout',
  'login_in_progress',
  'no_pinned_digest',
  'no_relay_key',
  'not_installed',
  'not_signed_in',
  'open_failed',
  'project_in_git_folder',
  'sidecar_missing',
  'sidecar_start',
  'sign_in_unreachable',
  'sign_out_incomplete',
  'terminal_exited',
  'terminal_missing',
  'timeout',
  'unavailable',
  'web_agent_port_foreign',
  'web_agent_port_in_use',
];

const TARGET_IDS = [
  'aider',
  'chatbox',
  'cherry_studio',
  'claude_code',
  'claude_desktop',
  'cline_cli',
  'codex_cli',
  'codex_desktop',
  'continue',
  'continue_cli',
  'copilot_cli',
  'crush_cli',
  'deepseek_harness',
  'droid_cli',
  'forge_cli',
  'goose_cli',
  'grok_cli',
  'hermes_agent',
  'kilo_cli',
  'kimi_code',
  'librefang',
  'lobe_hub',
  'open_webui',
  'openclaw',
  'opencode',
  'openhands_cli',
  'pi_cli',
  'pi_web',
  'qwen_code',
  'vibe_cli',
  'vscode',
];
const STATES = [
  'configured',
  'unconfigured',
  'installed',
  'available',
  'template',
  'coming_soon',
  'missing',
  'unsupported',
  'other_platform',
];
const MECHANISMS = [
  'native',
  'cli',
  'web_agent',
  'template',
  'desktop_config',
  'handoff',
  'deep_link',
  'manual',
  'guide',
  'coming_soon',
  'other_platform',
  'unsupported',
];
const CATEGORIES = ['coding', 'agent', 'chat', 'editor', 'workspace'];
const each = (prefix: string, names: readonly string[], suffix = '') => names.map((n) => `${prefix}${n}${suffix}`);

// Keys the views build at run time.
const COMPUTED = [
  ...each('error.', ERROR_CODES),
  ...each('status.', [
    'configured',
    'unconfigured',
    'installed',
    'available',
    'template',
    'unsupported',
    'needsInstall',
    'comingSoon',
    'otherPlatform',
  ]),
  ...each('group.', [...STATES, 'favorite']),
  ...each('category.', CATEGORIES),
  ...each('categoryShort.', CATEGORIES),
  ...each('protocol.', [
    'anthropic',
    'open_ai_responses',
    'open_ai_compatible',
    'cherry_studio_import',
    'vscode_extension',
    'official_integration',
    'closed_vendor',
  ]),
  ...each('detail.mechanism.', MECHANISMS),
  ...MECHANISMS.flatMap((m) => each(`flow.${m}.`, ['1', '2', '3'])),
  ...each('targets.', TARGET_IDS, '.name'),
  ...each('targets.', TARGET_IDS, '.description'),
  ...each('benchmark.phase.', ['preparing', 'agent', 'grader_setup', 'grader_test', 'completed']),
  ...each('benchmark.status.', [
    'passed',
    'tests_failed',
    'agent_failed',
    'timed_out',
    'cancelled',
    'no_grader',
    'no_changes',
    'diff_unavailable',
  ]),
  ...each('benchmark.activity.', ['analysis', 'read', 'search', 'edit', 'command', 'tool']),
  ...each('benchmark.activity.status.', ['running', 'completed', 'failed']),
  ...each('benchmark.promptPreset.', ['bug', 'feature', 'tests', 'refactor']),
  ...each('benchmark.promptTemplate.', ['bug', 'feature', 'tests', 'refactor']),
  ...each('diagnostics.verdict.', ['ok', 'warn', 'fail']),
];

// Fixed keys the views name.
const FIXED = `
action.cancelInstallWait action.comingSoon action.configure action.configuring action.diagnose action.diagnosing
action.finishTerminalInstall action.install action.installInTerminalHint action.installing action.notInstalledHint
action.open action.opening action.openingInstall action.otherPlatform
action.refreshAfterInstall action.retry action.unsupported action.waitingForDesktopInstall action.waitingForTerminalInstall
activity.app activity.benchmarkStopped activity.benchmarkUploaded activity.clear activity.empty activity.filterAll activity.filterBad activity.filterOk activity.scanFailed
activity.signedOut app.refreshing app.retry app.targetsFailed auth.accountFallback auth.balanceLoading
auth.balanceUnavailable auth.browserFailed auth.cancelling auth.checking auth.copyInviteLink auth.docs
auth.inviteLinkCopied auth.oneTimeCode auth.openConsole auth.recharge auth.referralDetails auth.referralLoading
auth.referralUnavailable auth.retry auth.scanToInvite auth.scanWithTelegram auth.sessionExpired
auth.sessionExpiredAction auth.signOut batch.connected batch.done batch.failed batch.running batch.waiting
benchmark.addCandidate benchmark.candidates benchmark.chooseRepository benchmark.combination benchmark.cost
benchmark.diff benchmark.gitRequired benchmark.installHarness benchmark.isolationHint benchmark.loadingModels
benchmark.modelListTruncated benchmark.noGrader benchmark.noModels benchmark.progress.activityDetails
benchmark.progress.activityUnavailable benchmark.progress.changes benchmark.progress.elapsed
benchmark.progress.noActivity benchmark.progress.noChanges benchmark.progress.noChangesYet
benchmark.progress.remaining benchmark.progress.stopRetainsResults
benchmark.progress.stoppingHint benchmark.progress.title benchmark.progress.upperBoundHint
benchmark.progress.waitingForActivity benchmark.quickPrompts benchmark.removeCandidate
benchmark.resultInsight.testsFailedNoChanges benchmark.results benchmark.retryModels benchmark.run benchmark.running
benchmark.sample.badge benchmark.sample.notice benchmark.sample.open benchmark.sample.startReal benchmark.sample.title
benchmark.score benchmark.setup benchmark.status benchmark.stop benchmark.stopping benchmark.task
benchmark.taskPlaceholder benchmark.time benchmark.timeoutHint benchmark.tokens benchmark.upload benchmark.uploadHint
benchmark.uploaded benchmark.uploading chat.back chat.intro chat.introNoFailure chat.placeholder chat.privacy chat.promptFirst
chat.promptRetry chat.promptShortest chat.send chat.sponsorUnknown chat.starterTitle chat.thinking config.copy
config.credentialsCli config.credentialsWebAgent config.grantLifetimeValue config.handoffAddressValue
config.handoffGrantValue config.handoffStoreVscode config.importSchemeValue config.officialDownload
config.officialSource consent.cancel consent.opening detail.empty detail.emptyCatalog detail.noActivity
diagnostics.aiAssist diagnostics.aiAssistHint diagnostics.aiAssistHintNoFailure diagnostics.title feedback.cancel feedback.contactHint
feedback.errorFailed feedback.errorRateLimited feedback.errorSignedOut feedback.errorTooLong feedback.errorUnavailable
feedback.menuItem feedback.send feedback.sending feedback.sent footer.ready footer.scanFailed footer.scanning footer.serviceDown footer.weeklySpend
footer.weeklySpendUnavailable gate.cancelLink gate.copied gate.copyCode gate.copyFailed gate.feature1 gate.feature2
gate.feature3 gate.headline gate.reopen gate.sessionEnded gate.signInLong gate.startingBody gate.terms gate.waitTitle menuBar.live
menuBar.open menuBar.quit menuBar.today menuBar.week nav.activity nav.benchmark nav.overview nav.settings nav.tools
overview.allClear overview.connectAll overview.handle overview.nativeApp overview.noConfigured overview.noModelUsage
overview.noRecentCalls overview.refreshed overview.refreshing overview.rescan overview.retry overview.retrying
overview.serviceDownAnyHost overview.title overview.tokensUnit
overview.updateReadyHint overview.usageEmpty overview.usageUnavailable overview.viewUpdate project.add
project.addBeforeLaunch project.empty project.emptyHint project.launchHint project.notGitHint project.notGitShort
project.removeAction rail.emptyCatalog rail.groupByCategory rail.groupByState rail.search rail.searchClear
settings.account settings.checkAgain settings.checkFailed settings.checkOffline settings.checkUpdate settings.checking settings.general
settings.network settings.noReleaseFeed settings.projectLocations settings.signedInAs settings.terminalHint
settings.themeDark settings.themeLight settings.upToDate settings.updates targets.newBadge template.baseCopied
template.body template.copyFailed terminal.defaultBadge terminal.install terminal.installFailed terminal.installing
terminal.notInstalled terminal.systemDefault update.downloading update.failed update.failedVolume update.install
update.installing update.later update.retry update.title
`
  .trim()
  .split(/\s+/);

const tables = allTables();
const english = tables.get('en')!;

describe('translation tables', () => {
  it('exist for the nine languages in menu order', () => {
    expect(LANGUAGE_INFO.map((l) => l.code)).toEqual([...LANGUAGES]);
    expect([...tables.keys()].sort()).toEqual([...LANGUAGES].sort());
  });

  it('hold every key the views use', () => {
    const needed = [...new Set([...FIXED, ...COMPUTED, ...Object.keys(WITH_VALUES)])];
    expect(needed.filter((k) => !english.has(k))).toEqual([]);
  });

  it('give exactly the listed keys placeholders, and those exactly theirs', () => {
    for (const [key, text] of english) {
      expect({ key, names: placeholders(text).sort() }).toEqual({ key, names: [...(WITH_VALUES[key] ?? [])].sort() });
    }
  });

  it.each(LANGUAGES.filter((l) => l !== 'en'))('%s has the same keys and placeholders as English', (code) => {
    const table = tables.get(code)!;
    expect([...table.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, text] of english) {
      const other = table.get(key) ?? '';
      expect({ key, names: placeholders(other).sort() }).toEqual({ key, names: placeholders(text).sort() });
      expect({ key, empty: other.trim() === '' }).toEqual({ key, empty: false });
    }
  });

  it('translate every language (no table is a copy of English)', () => {
    for (const code of LANGUAGES.filter((l) => l !== 'en')) {
      const table = tables.get(code)!;
      const same = [...english].filter(([k, v]) => table.get(k) === v && !k.endsWith('.name')).length;
      expect({ code, mostlyTranslated: same < english.size / 4 }).toEqual({ code, mostlyTranslated: true });
    }
  });
});
