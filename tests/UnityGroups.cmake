# The test files compiled together, a group a file (see tb_group in the top
# CMakeLists.txt). A file listed here that no longer exists is left out; a
# test file listed nowhere compiles alone.

tb_group(tb_core_tests core-analytics-1
  core/analytics/ActivityTest.cpp
  core/analytics/BillingBlocksTest.cpp
  core/analytics/DashboardReportsTest.cpp
  core/analytics/HistoryTest.cpp
  core/analytics/ImportedUsageTest.cpp
  core/analytics/LocalCalendarTest.cpp
  core/analytics/ProviderScopeTest.cpp
  core/analytics/ProviderStatsTest.cpp
  core/analytics/RateLimitsTest.cpp
  core/analytics/ReadModelsTest.cpp
  core/analytics/SaturatedTotalsTest.cpp
  core/analytics/SessionsTest.cpp
  core/analytics/SnapshotsTest.cpp
  core/analytics/UsageSlotRowsTest.cpp
  core/appserver/AppServerTypesTest.cpp
  core/appserver/CodexExecutableDiscoveryTest.cpp
  core/appserver/ErrorBodySalvageTest.cpp
  core/appserver/LineSplitterTest.cpp
  core/appserver/RateLimitsPayloadDecoderTest.cpp
  core/claude/ClaudeBinaryLocatorTest.cpp
  core/claude/ClaudeCredentialsTest.cpp
  core/claude/ClaudeFileEventBatcherTest.cpp
  core/claude/ClaudeFileWatcherTest.cpp
  core/claude/ClaudeUsageSnapshotTest.cpp)

tb_group(tb_core_tests core-env-1
  core/env/Base64Test.cpp
  core/env/LocalQAEnvironmentTest.cpp
  core/env/UserDefaultsMigrationTest.cpp
  core/importer/ImportKillTest.cpp
  core/importer/claude/ClaudeUsagePersistenceTest.cpp
  core/models/RateLimitSnapshotTest.cpp)

tb_group(tb_core_tests core-env-2
  core/env/DistributionChannelTest.cpp
  core/env/LocalQAConfigurationTest.cpp
  core/env/OutsideFileTest.cpp
  core/env/PrivateFileTest.cpp
  core/env/SettingsDomainTest.cpp
  core/importer/HistoryRootAuthorizationStoreTest.cpp
  core/importer/HistoryRootWalkerTest.cpp
  core/importer/ImportSlotUpkeepTest.cpp
  core/importer/claude/ClaudeReadOrderTest.cpp)

tb_group(tb_core_tests core-importer-1
  core/importer/LineReaderTest.cpp
  core/importer/LogFileTest.cpp
  core/importer/ParseAheadTest.cpp
  core/importer/claude/ClaudeImportEngineTest.cpp
  core/importer/claude/ClaudeSharedMessagesTest.cpp
  core/importer/codex/CodexServiceTierPreferenceTest.cpp
  core/importer/codex/CodexSessionMetadataStoreTest.cpp
  core/importer/codex/ImportEngineTest.cpp
  core/importer/codex/MigrationsCodexRolloutSamplesTest.cpp
  core/importer/codex/RolloutEventTest.cpp)

tb_group(tb_core_tests core-importer-2
  core/importer/claude/ClaudeRolloutParserTest.cpp
  core/pricing/PricingSeedTest.cpp
  core/pricing/SeedCatalogTest.cpp
  core/pricing/ValueBackfillOwedTest.cpp
  core/storage/DatabaseDamageTest.cpp
  core/storage/DatabasePoolTest.cpp
  core/storage/MigrationsTest.cpp
  core/storage/RateLimitSampleRetentionTest.cpp
  core/storage/RecordsTest.cpp
  core/storage/SchemaTest.cpp
  core/storage/StatementCacheTest.cpp
  core/storage/UsageEventSlotsTest.cpp)

tb_group(tb_core_tests core-importer-3
  core/importer/codex/RolloutLineScannerTest.cpp
  core/importer/codex/RolloutParserTest.cpp
  core/importer/codex/SessionScannerTest.cpp
  core/importer/codex/TokenCountDeltaTest.cpp
  core/l10n/L10nTest.cpp
  core/l10n/LanguageTest.cpp
  core/l10n/SystemReasonTest.cpp
  core/log/DeveloperFileLoggerTest.cpp
  core/log/DeveloperLogSanitizerTest.cpp
  core/log/DeveloperLogSharedTest.cpp
  core/log/DeveloperLogTest.cpp
  core/log/LogLineThrottleTest.cpp
  core/log/TerminalEscapesTest.cpp
  core/models/CodexQuotaWindowClassifierTest.cpp
  core/models/CodexResetCreditsSnapshotTest.cpp
  core/models/ISO8601Test.cpp
  core/models/QuotaPaceLabelTest.cpp
  core/models/StoredTimeTest.cpp
  core/models/UnixTimeTest.cpp
  core/pricing/BackfillAllValuesTest.cpp
  core/pricing/CataloguePricesTest.cpp
  core/pricing/LiteLLMPriceListTest.cpp
  core/pricing/LiteLLMUpdateTest.cpp)

tb_group(tb_core_tests core-storage-1
  core/storage/DatabaseManagerTest.cpp
  core/storage/WalCheckpointerTest.cpp
  core/storage/WalWriteCombiningTest.cpp)

tb_group(tb_services_tests services-appserver-1
  services/appserver/AppServerClientTest.cpp
  services/appserver/LoginShellTest.cpp
  services/appserver/ServiceClockTest.cpp
  services/claude/ClaudeChildProcessTest.cpp
  services/claude/ClaudeCodeVersionDetectorTest.cpp
  services/claude/ClaudeTokenRefresherTest.cpp)

tb_group(tb_services_tests services-claude-1
  services/claude/ClaudeKeyringReaderTest.cpp
  services/claude/ClaudeUsagePollerTest.cpp)

tb_group(tb_services_tests services-claude-2
  services/claude/ClaudeUsageClientTest.cpp
  services/claude/ClaudeUsageHydratorTest.cpp
  services/platform/BoundedReplyTest.cpp
  services/platform/SessionBusProbeTest.cpp
  services/pricing/LiteLLMPricingSourceTest.cpp
  services/platform/OrderlyEndTest.cpp)

tb_group(tb_services_tests services-ratelimits-1
  services/ratelimits/CodexResetCreditsClientTest.cpp
  services/ratelimits/RateLimitErrorSignsTest.cpp
  services/ratelimits/RateLimitPollerTest.cpp
  services/ratelimits/RateLimitsHydratorTest.cpp
  services/settings/LocalizationStoreTest.cpp
  services/settings/SettingsStoreTest.cpp
  services/updater/FeedUpdaterTest.cpp
  services/updater/InstallLocationTest.cpp
  services/updater/PredecessorWaitTest.cpp
  services/updater/UpdateArchiveTest.cpp
  services/updater/UpdateFeedTest.cpp
  services/updater/UpdatePublisherTest.cpp
  services/updater/UpdateVersionTest.cpp)

tb_group(tb_app_tests app-1
  app/AppEnvironmentCodexFailureTest.cpp
  app/AppEnvironmentPricingTest.cpp
  app/AppEnvironmentQueriesTest.cpp
  app/AppEnvironmentReadOnlyTest.cpp
  app/AppEnvironmentRefreshTest.cpp
  app/AppEnvironmentScanTest.cpp)

tb_group(tb_app_tests app-2
  app/AppEnvironmentStartTest.cpp
  app/AppUpdateInstallHostTest.cpp
  app/BoundedWorkTest.cpp
  app/EndToEndTest.cpp
  app/UsageEventsCsvTest.cpp
  app/shell/AppEntryTest.cpp
  app/shell/IdleMemoryTrimTest.cpp
  app/shell/LaunchAtLoginTest.cpp
  app/shell/SettingsApplicationTest.cpp
  app/shell/StatusItemGeometryTest.cpp
  app/shell/UninstallTest.cpp)

tb_group(tb_features_tests features-dashboard-1
  features/dashboard/CompositionModelTest.cpp
  features/dashboard/DashboardRulesTest.cpp
  features/dashboard/DashboardViewModelTest.cpp
  features/dashboard/ForecastModelTest.cpp
  features/dashboard/HeatmapModelTest.cpp
  features/dashboard/TrendSeriesTest.cpp
  features/history/HistoryRowsTest.cpp
  features/history/HistoryViewModelTest.cpp
  features/mainwindow/MainWindowModelTest.cpp
  features/mainwindow/MainWindowViewTest.cpp
  features/menubar/MenuBarContentModelLiveTest.cpp
  features/menubar/MenuBarHelpModelTest.cpp)

tb_group(tb_features_tests features-menubar-1
  features/menubar/MenuBarLabelSourceTest.cpp
  features/menubar/MenuBarScreenshotsTest.cpp
  features/menubar/MenuBarSectionsTest.cpp
  features/onboarding/OnboardingModelTest.cpp
  features/sessions/BrowsingListsViewTest.cpp
  features/sessions/BrowsingScreenshotsTest.cpp
  features/sessions/EventRowsTest.cpp
  features/menubar/MenuBarViewsTest.cpp
  features/sessions/SessionRowMetadataTest.cpp
  features/sessions/SessionsSearchTest.cpp
  features/sessions/SessionsViewModelTest.cpp
  features/settings/AdvancedSettingsModelTest.cpp
  features/settings/FileDialogListLocaleTest.cpp
  features/settings/GeneralSettingsModelTest.cpp
  features/settings/HistoryRootPickerModelTest.cpp
  features/settings/PortalFileChooserTest.cpp
  features/settings/PricingCatalogModelTest.cpp
  features/settings/SettingsScreenshotTest.cpp
  features/settings/SettingsTabSelectionTest.cpp
  features/settings/SettingsThemeTest.cpp
  features/shared/FormattersTest.cpp
  features/shared/KeyboardPathsTest.cpp
  features/settings/ShowItemsBusTest.cpp)

tb_group(tb_features_tests features-shared-1
  features/shared/KeyboardRulesTest.cpp
  features/shared/OverlayPlacementTest.cpp
  features/shared/QmlFilesCompileTest.cpp
  features/shared/QuickHoverHelpTest.cpp
  features/shared/QuotaRowTest.cpp
  features/shared/TextFitTest.cpp
  features/shared/ThemeTest.cpp
  features/shared/ViewContrastTest.cpp
  features/updater/CustomUserDriverTest.cpp
  features/updater/ReleaseNotesTest.cpp
  features/updater/UpdateWindowControllerTest.cpp
  features/updater/UpdateWindowPreviewLauncherTest.cpp
  features/updater/UpdateWindowScreenshotsTest.cpp
  features/updater/UpdateWindowStateTest.cpp
  features/updater/UpdaterControllerTest.cpp
  features/updater/UpdaterSeamsTest.cpp)

tb_group(tb_shell_tests shell-1
  shell/LocalQAControllerTest.cpp
  shell/MenuBarTitleBuilderTest.cpp
  shell/StatusLabelPainterTest.cpp
  shell/WindowManagerTest.cpp
  shell/StatusNotifierBusTest.cpp)
