# The source files compiled together, a group a file (see tb_group in the top
# CMakeLists.txt). A file listed here that no longer exists is left out; a
# source file listed nowhere compiles alone.

tb_group(tb_core core-analytics-1
  core/analytics/Aggregator.cpp
  core/analytics/AggregatorActivity.cpp
  core/analytics/AggregatorHistory.cpp
  core/analytics/AggregatorRateLimits.cpp
  core/analytics/AggregatorReports.cpp
  core/analytics/AggregatorSessions.cpp
  core/analytics/AggregatorTimestamp.cpp
  core/analytics/AnalyticsRows.cpp
  core/analytics/BillingBlocks.cpp
  core/analytics/LocalCalendar.cpp
  core/analytics/LocalDayCache.cpp
  core/appserver/JSONReading.cpp
  core/appserver/JSONValueCoding.cpp
  core/appserver/LineSplitter.cpp
  core/appserver/RateLimitsPayloadDecoder.cpp
  core/claude/ClaudeBinaryLocator.cpp
  core/claude/ClaudeCredentials.cpp
  core/claude/ClaudeFileEventBatcher.cpp
  core/claude/ClaudeFileWatcher.cpp
  core/claude/ClaudeServiceSettings.cpp
  core/claude/ClaudeUsageSnapshot.cpp
  core/env/Base64.cpp
  core/env/DistributionChannel.cpp)

tb_group(tb_core core-analytics-2
  core/analytics/DashboardSeries.cpp
  core/pricing/PricingSeed.cpp
  core/storage/DatabaseManager.cpp
  core/storage/DatabasePool.cpp
  core/storage/DatabasePoolMemory.cpp
  core/storage/MigrationsClaudeMessageOwner.cpp
  core/storage/SessionRecord.cpp
  core/analytics/LocalDayRows.cpp
  core/analytics/ProviderFilter.cpp
  core/analytics/ProviderScope.cpp
  core/analytics/QueryStatement.cpp
  core/analytics/ReadModels.cpp
  core/analytics/SessionSort.cpp
  core/analytics/UnicodeText.cpp
  core/analytics/UsageSlotRows.cpp
  core/appserver/AppServerFailureText.cpp
  core/appserver/AppServerTypes.cpp
  core/appserver/CodexExecutableDiscovery.cpp
  core/appserver/ErrorBodySalvage.cpp)

tb_group(tb_core core-env-1
  core/env/LocalQAEnvironment.cpp
  core/env/OutsideFile.cpp
  core/env/PrivateFile.cpp
  core/env/ProcessEnvironment.cpp
  core/env/SettingsDomain.cpp
  core/env/UserDefaultsMigration.cpp
  core/importer/BrokenLinesLog.cpp
  core/importer/HistoryRootAuthorizationStore.cpp
  core/importer/HistoryRootKind.cpp
  core/importer/HistoryRootWalker.cpp
  core/importer/ImportStateTable.cpp
  core/importer/ImportTimings.cpp
  core/importer/LineReader.cpp
  core/importer/LogFile.cpp
  core/importer/SecurityScopedResourceAccessing.cpp
  core/importer/claude/ClaudeFile.cpp
  core/importer/claude/ClaudeImportEngine.cpp
  core/importer/claude/ClaudeImportEnginePersistence.cpp
  core/importer/claude/ClaudeRolloutParser.cpp
  core/importer/claude/ClaudeUsageTokenCounts.cpp
  core/importer/codex/CodexServiceTierPreference.cpp
  core/importer/codex/CodexSessionMetadataStore.cpp
  core/importer/codex/CodexText.cpp
  core/importer/codex/ImportEngine.cpp)

tb_group(tb_core core-importer-1
  core/importer/codex/JSONValue.cpp
  core/importer/codex/RolloutEvent.cpp
  core/importer/codex/RolloutLineScanner.cpp
  core/importer/codex/RolloutParser.cpp
  core/importer/codex/SessionScanner.cpp
  core/l10n/L10n.cpp
  core/l10n/Language.cpp
  core/l10n/SystemReason.cpp
  core/l10n/TokenFormatLocale.cpp
  core/log/DeveloperFileLogger.cpp
  core/log/DeveloperLog.cpp
  core/log/DeveloperLogSanitizer.cpp
  core/l10n/TimeOfDay.cpp
  core/storage/MigrationsCodexRolloutSamples.cpp
  core/storage/MigrationsImportHardening.cpp
  core/storage/MigrationsStoredTimes.cpp
  core/storage/MigrationsUsageEventSlots.cpp
  core/storage/RateLimitSampleRecord.cpp
  core/storage/RateLimitSampleRetention.cpp
  core/storage/RecordRow.cpp
  core/storage/StatementCache.cpp
  core/storage/UsageEventSlots.cpp)

tb_group(tb_core core-log-1
  core/log/LogLineThrottle.cpp
  core/log/SystemLog.cpp
  core/log/TerminalEscapes.cpp
  core/models/CodexQuotaWindowBucket.cpp
  core/models/CodexQuotaWindowClassifier.cpp
  core/models/CodexResetCreditsSnapshot.cpp
  core/models/ISO8601.cpp
  core/models/QuotaPaceLabel.cpp
  core/models/RateLimitSnapshot.cpp
  core/models/StoredTime.cpp
  core/models/UnixTime.cpp
  core/models/WideInstant.cpp
  core/pricing/PricingService.cpp
  core/storage/UsageEventRecord.cpp)

tb_group(tb_core core-pricing-1
  core/pricing/CataloguePrices.cpp
  core/pricing/LiteLLMError.cpp
  core/pricing/LiteLLMPriceList.cpp
  core/pricing/PricingCatalogRow.cpp
  core/storage/ImportStateRecord.cpp
  core/storage/MigrationRunner.cpp
  core/storage/Migrations.cpp
  core/storage/WalCheckpointer.cpp
  core/storage/WalWriteCombining.cpp)

tb_group(tb_services services-appserver-1
  services/appserver/AppServerClient.cpp
  services/appserver/ChildOutputPipe.cpp
  services/appserver/ChildProcessStopper.cpp
  services/appserver/LoginShell.cpp
  services/claude/ClaudeChildProcess.cpp
  services/claude/ClaudeCodeVersionDetector.cpp
  services/claude/ClaudeHttp.cpp
  services/claude/ClaudeKeyringReader.cpp
  services/claude/ClaudeOAuthCache.cpp
  services/claude/ClaudeTokenRefresher.cpp
  services/claude/ClaudeUsageHydrator.cpp
  services/claude/ClaudeUsagePoller.cpp
  services/platform/ChildProcessGroup.cpp
  services/platform/HeaderValues.cpp
  services/platform/LoopbackOrHttps.cpp
  services/platform/PortalFileChooser.cpp
  services/platform/ServiceClock.cpp
  services/platform/SessionBusProbe.cpp
  services/platform/TerminationSignal.cpp
  services/platform/NetworkReason.cpp
  services/platform/OrderlyEnd.cpp)

tb_group(tb_services services-claude-1
  services/claude/ClaudeUsageClient.cpp
  services/platform/BoundedReply.cpp
  services/platform/StatusNotifierItem.cpp
  services/platform/WorkerPool.cpp
  services/pricing/LiteLLMPricingSource.cpp
  services/ratelimits/RateLimitErrorSigns.cpp
  services/settings/LocalizationStore.cpp
  services/ratelimits/CodexResetCreditsClient.cpp
  services/ratelimits/RateLimitPoller.cpp
  services/ratelimits/RateLimitsHydrator.cpp
  services/settings/SettingsStore.cpp
  services/updater/FeedUpdater.cpp
  services/updater/InstallLocation.cpp
  services/updater/UpdateArchive.cpp
  services/updater/UpdateFeed.cpp
  services/updater/UpdateMessages.cpp
  services/updater/UpdatePublisher.cpp
  services/updater/UpdateSignature.cpp
  services/updater/UpdateVersion.cpp
  services/updater/UpdaterFactory.cpp)

tb_group(tb_app app-1
  app/AppEntry.cpp
  app/AppEnvironment.cpp
  app/AppEnvironmentLiveSources.cpp
  app/AppEnvironmentPolling.cpp
  app/AppEnvironmentQueries.cpp
  app/AppEnvironmentRefresh.cpp
  app/AppEnvironmentExport.cpp
  app/AppEnvironmentPricing.cpp
  app/AppEnvironmentScan.cpp)

tb_group(tb_app app-2
  app/AppEnvironmentSettings.cpp
  app/AppEnvironmentShared.cpp
  app/AppEnvironmentUninstall.cpp
  app/AppLog.cpp
  app/AppNotifications.cpp
  app/AppUpdateInstallHost.cpp
  app/ApplicationActivation.cpp
  app/BoundedWork.cpp
  app/IdleMemoryTrim.cpp
  app/LaunchAtLogin.cpp
  app/PrivateStartup.cpp
  app/ScanProgress.cpp
  app/ShellTexts.cpp
  app/SingleInstance.cpp
  app/StatusItemGeometry.cpp
  app/Uninstaller.cpp
  app/UsageEventsCsv.cpp
  app/X11Desktop.cpp
  app/seams/WindowRouting.cpp)

tb_group(tb_features features-1
  features/FeatureQml.cpp
  features/dashboard/CompositionModel.cpp
  features/dashboard/DashboardFormat.cpp
  features/dashboard/DashboardQmlTypes.cpp
  features/dashboard/DashboardRules.cpp
  features/dashboard/DashboardViewModel.cpp
  features/dashboard/ForecastModel.cpp)

tb_group(tb_features features-dashboard-1
  features/dashboard/HeatmapModel.cpp
  features/dashboard/TrendSeries.cpp
  features/history/DayDetailModel.cpp
  features/history/HistoryRows.cpp
  features/history/HistoryTexts.cpp
  features/history/HistoryQmlTypes.cpp
  features/sessions/BrowsingFormat.cpp
  features/sessions/BrowsingVariants.cpp
  features/sessions/BrowsingViewModel.cpp
  features/sessions/EventPopoverState.cpp
  features/sessions/EventRows.cpp
  features/sessions/RowListModel.cpp
  features/sessions/SessionDetailModel.cpp
  features/history/HistoryViewModel.cpp
  features/sessions/SessionsViewModel.cpp
  features/settings/HistoryRootPickerModel.cpp
  features/settings/PricingCatalogModel.cpp
  features/settings/SettingsPlatform.cpp
  features/settings/SettingsQmlTypes.cpp
  features/settings/SettingsTexts.cpp
  features/settings/StoreBoundModel.cpp)

tb_group(tb_features features-mainwindow-1
  features/mainwindow/MainWindowModel.cpp
  features/mainwindow/MainWindowQmlTypes.cpp
  features/mainwindow/WindowOpener.cpp
  features/menubar/CodexAdditionalQuotaRows.cpp
  features/menubar/MenuBarContentModel.cpp
  features/menubar/MenuBarHelpModel.cpp
  features/menubar/MenuBarLabelInputs.cpp
  features/menubar/MenuBarLabelModel.cpp
  features/menubar/MenuBarQmlTypes.cpp
  features/menubar/MenuBarSections.cpp
  features/menubar/MenuBarStyle.cpp
  features/menubar/MenuBarWindowActions.cpp
  features/onboarding/OnboardingModel.cpp
  features/onboarding/OnboardingQmlTypes.cpp
  features/sessions/SessionRowMetadata.cpp
  features/sessions/SessionsTexts.cpp
  features/settings/FileDialogListLocale.cpp
  features/settings/GeneralSettingsModel.cpp
  features/sessions/SessionsQmlTypes.cpp
  features/settings/AdvancedSettingsModel.cpp)

tb_group(tb_features features-settings-1
  features/settings/SettingsTabSelection.cpp
  features/shared/Formatters.cpp
  features/shared/KeyboardRules.cpp
  features/shared/OverlayPlacement.cpp
  features/shared/QuickHoverHelp.cpp
  features/shared/QuotaRow.cpp
  features/shared/SharedQmlTypes.cpp
  features/shared/TextFit.cpp
  features/shared/Theme.cpp
  features/shared/ThemeColors.cpp
  features/updater/CustomUserDriver.cpp
  features/updater/PersistentUpdateAvailability.cpp
  features/updater/ReleaseNotesCSS.cpp
  features/updater/ReleaseNotesDocument.cpp
  features/updater/ReleaseNotesModel.cpp
  features/updater/UpdateAppearance.cpp
  features/updater/UpdateWindowController.cpp
  features/updater/UpdateWindowPreviewLauncher.cpp
  features/updater/UpdateWindowState.cpp
  features/updater/UpdateWindowViewModel.cpp
  features/updater/UpdaterController.cpp
  features/updater/UpdaterQmlTypes.cpp)

tb_group(tb_shell shell-1
  shell/AppDelegate.cpp
  shell/LocalQAController.cpp
  shell/LocalQAReport.cpp
  shell/MenuBarTitleBuilder.cpp
  shell/QmlHost.cpp
  shell/SettingsToolbarModel.cpp
  shell/StatusItemController.cpp
  shell/StatusLabelPainter.cpp
  shell/WindowManager.cpp)
