// Small accessors the record editor forms share: texts of line and
// multi-line edits (stored with CR line ends), check boxes, drop-down
// indexes, record pickers, and the two configuration pages.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>

class CFormPane;
struct ConfigValues;

// Stored text keeps CR line ends; the edit controls show the platform's.
QString ToEdit(const std::string& stored);
std::string FromEdit(const QString& shown);

std::string FieldText(const CFormPane& form, int id);
void SetFieldText(const CFormPane& form, int id, const std::string& text);
bool FieldChecked(const CFormPane& form, int id);
void SetFieldChecked(const CFormPane& form, int id, bool checked);
int FieldIndex(const CFormPane& form, int id);
void SetFieldIndex(const CFormPane& form, int id, int index);
// Record pickers: 0 for no selection; a zero id leaves the picker empty.
uint32_t PickedId(const CFormPane& form, int id);
void PickId(const CFormPane& form, int id, uint32_t value);
void EnableFields(const CFormPane& form, std::initializer_list<int> ids, bool enabled);
void ShowFields(const CFormPane& form, std::initializer_list<int> ids, bool shown);

// The CPU and Peripherals pages.
void PushConfigPages(const CFormPane& form, const ConfigValues& values);
void PullConfigPages(const CFormPane& form, ConfigValues& values);
void EnableConfigPages(const CFormPane& form, bool enabled);
// The print system's default printer entry, for a capture.
std::string DefaultPrinterEntry();
