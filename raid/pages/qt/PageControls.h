#pragma once
// Finding a page's controls by id and wiring their clicks.
#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

namespace kov {

// The control with id `id` of `page`; the page's own tables guarantee it exists.
template <class T = QWidget> T* control(const QWidget& page, int id) {
    return page.findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

inline void connectButton(QWidget& page, int id, std::function<void()> handler) {
    QObject::connect(control<QAbstractButton>(page, id), &QAbstractButton::clicked, &page,
                     [handler = std::move(handler)] { handler(); });
}

// A radio stays checked when clicked again, as a platform radio does; then the handler runs.
inline void connectRadio(QWidget& page, int id, std::function<void()> handler) {
    QAbstractButton* radio = control<QAbstractButton>(page, id);
    QObject::connect(radio, &QAbstractButton::clicked, &page,
                     [radio, handler = std::move(handler)] {
                         radio->setChecked(true);
                         handler();
                     });
}

} // namespace kov
