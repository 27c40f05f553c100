#pragma once
class QWidget;

// Ctrl+Alt+M of the main window, the cash forms and the sale dialogs: printer check, fiscal
// consistency checks, then the fiscal menu.
void AtalhoMenuFiscal();
// The fiscal menu itself, modal (the sale screen runs its own checks first).
void AbreMenuFiscal(QWidget *parent = nullptr);
