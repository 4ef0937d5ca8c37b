#pragma once
// Inside the dialog service: what the answers without a window and the Qt dialogs share.

#include <QString>

struct TDialogAnswer;
struct TDialogRequest;

namespace DialogsParts {

/// For a choice of answers: which one was taken without asking, as a line for standard error;
/// "" for a message with one button.
QString AnswerTakenNote(const TDialogRequest& request, const TDialogAnswer& answer);

}
