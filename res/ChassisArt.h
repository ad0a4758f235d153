#pragma once
// Front-panel pictures of the chassis kinds. Every lamp the console lays over
// a picture sits on a socket drawn here at the same place, with its label.
#include <QImage>
#include <QString>

namespace resgen {

enum class tMultiKind { EOC16, EOU16, EOC8, EOU8, EOU10 };
enum class tFourKind { EOC4, EOU4, VEC4 };

QImage drawMultiPort(tMultiKind kind);  // 923 x 171
QImage drawFourPort(tFourKind kind);    // 443 x 266
QImage drawLinkOn();                    // 62 x 51

}  // namespace resgen
