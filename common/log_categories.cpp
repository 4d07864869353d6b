/*
 * Defines the category objects the logging macros of the other libraries refer to. Each takes
 * QtWarningMsg as its lowest enabled level, so debug and info messages stay off until a logging
 * rule enables them by the quoted name.
 */
#include "common/log_categories.h"

Q_LOGGING_CATEGORY(lcLink, "quillon.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfig, "quillon.config", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDiagnostics, "quillon.diagnostics", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFirmware, "quillon.firmware", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProject, "quillon.project", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "quillon.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTestprog, "quillon.testprog", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWeb, "quillon.web", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "quillon.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCli, "quillon.cli", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSim, "quillon.sim", QtWarningMsg)
