// Dialog template ids and the ids of their controls, named once for the
// templates (DialogTemplates.inc) and the dialogs' code alike. Ids that two
// dialogs share keep one name per dialog where the control differs.
#pragma once

enum DialogId : int {
    IDD_ABOUT = 100,
    IDD_PROJECT_INFO = 131,
    IDD_LOGON = 132,
    IDD_ENTER_PASSWORD = 135,
    IDD_SET_PASSWORD = 136,
    IDD_GOTO_DEFECT = 196,
    IDD_ACTIVE_USERS = 197,
    IDD_FIND_DEFECTS = 198,
    IDD_DATABASE_ACCESS = 220,
    IDD_NEW_PROJECT_INFO = 221,
    IDD_MERGE_RECORDS = 251,
    IDD_RENUMBER_DEFECTS = 266,
    IDD_DEFECT_NUMBERING = 267,
};

enum ControlId : int {
    // Buttons that end a dialog (and its result)
    IDC_OK = 1,
    IDC_CANCEL = 2,
    IDC_HELP = 9,
    // Project Information
    IDC_PROJECT_NAME = 1000,
    IDC_PROJECT_DESCRIPTION = 1001,
    IDC_PROJECT_LOCATION = 1002,
    IDC_PROJECT_CREATED = 1003,
    IDC_PROJECT_MODIFIED = 1004,
    IDC_PROJECT_SIZE = 1005,
    IDC_PROJECT_EFFICIENCY = 1006,
    IDC_PROJECT_SECURITY = 1007,
    // Logon and New Project File Instructions
    IDC_LOGON_USER = 1008,
    IDC_LOGON_PASSWORD = 1009,
    IDC_WELCOME_PROMPT = 1010,
    IDC_WELCOME_HEADING = 1011,
    IDC_NEW_PROJECT_NO_PASSWORD = 1012,
    IDC_NEW_PROJECT_NEXT_LOGON = 1013,
    // Enter Password, Set Password
    IDC_ENTER_PASSWORD = 1013,
    IDC_ENTER_PASSWORD_PROMPT = 1014,
    IDC_SET_PASSWORD_PROMPT = 1015,
    IDC_SET_PASSWORD = 1016,
    // Merge Data From File
    IDC_MERGE_BY_RECORD = 1018,
    IDC_MERGE_BY_OFFSET = 1019,
    IDC_MERGE_REPLACE = 1322,
    IDC_MERGE_ADD = 1323,
    IDC_MERGE_FILE = 1325,
    IDC_MERGE_SET_FILE = 1326,
    IDC_MERGE_RECORD_ID = 1327,
    IDC_MERGE_OFFSET = 1328,
    IDC_MERGE_LENGTH = 1329,
    IDC_MERGE_TABLE_ID = 1330,
    // Defect Numbering
    IDC_NUMBER_SUBMITTED = 1019,
    IDC_NUMBER_IMPORTED = 1020,
    IDC_NUMBER_MAILED = 1021,
    IDC_NEXT_DEFECT_NUMBER = 1373,
    // Go To Defect Number, Active Users, Find Defects
    IDC_GOTO_NUMBER = 1120,
    IDC_ACTIVE_USERS_LIST = 1121,
    IDC_FIND_TEXT = 1122,
    IDC_FIND_OPEN_EDIT = 1123,
    IDC_FIND_FIELD = 1124,
    IDC_FIND_SELECT = 1125,
    IDC_FIND_OPEN_VIEW = 1126,
    // Database Access
    IDC_ACCESS_SINGLE = 1246,
    IDC_ACCESS_MULTIPLE = 1247,
    // About
    IDC_ABOUT_VERSION = 1314,
    // Renumber Defects
    IDC_RENUMBER_START = 1372,
};
