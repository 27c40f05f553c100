#pragma once

// Ctrl+Alt+M of the cash forms and the sale dialogs: printer check, fiscal consistency checks,
// then the fiscal menu.
void AtalhoMenuFiscal();
