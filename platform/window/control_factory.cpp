// The control factory: the widget of each control a dialog template names,
// placed in dialog units and wired to the dialog's commands. The list, tree
// and tab controls are made by their own files.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "platform/window/controls_p.h"
#include "platform/window/tabctrl.h"
#include "platform/window/text.h"
#include "platform/window/treectrl.h"
#include "platform/window/wnd.h"

namespace plat {

namespace {

// The width a check box or radio button needs to show its mark, the gap and
// its whole text.
int ButtonTextWidth(const QAbstractButton* b)
{
    bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
    const QStyle* st = b->style();
    int mark = st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
    int gap = st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    QString text = b->text();
    text.remove(QLatin1Char('&'));
    return mark + gap + b->fontMetrics().horizontalAdvance(text);
}

} // namespace

QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner)
{
    QWidget* w = nullptr;
    QString text = ToQt(c.text);
    int id = c.id;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* b = new QPushButton(text, client);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(text, client);
        QObject::connect(b, &QCheckBox::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::RadioButton: {
        auto* b = new QRadioButton(text, client);
        QObject::connect(b, &QRadioButton::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, client);
        if (c.style & CS_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        // EN_CHANGE. A text the program puts in shows from its start, as an
        // edit box does; typing moves the cursor as usual.
        QObject::connect(e, &QLineEdit::textChanged, e, [owner, id, e] {
            if (!e->isModified())
                e->setCursorPosition(0);
            owner->SendCommand(id, 0x300);
        });
        e->setCursorPosition(0);
        w = e;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(text, client);
        l->setWordWrap(true);
        l->setAlignment((c.style & CS_ALIGN_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::Frame: {
        auto* f = new QFrame(client);
        f->setFrameStyle(QFrame::Panel | (c.style & CS_SUNKEN ? QFrame::Sunken : QFrame::Plain));
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = f;
        break;
    }
    case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, client);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = g;
        break;
    }
    case ControlKind::Icon: {
        auto* l = new QLabel(client);
        l->setPixmap(LoadIcon(c.resourceId).pixmap(32, 32));
        w = l;
        break;
    }
    case ControlKind::ListView:
        w = CreateListViewWidget(c, client, owner);
        break;
    case ControlKind::TreeView:
        w = CreateTreeViewWidget(c, client, owner);
        break;
    case ControlKind::TabControl:
        w = CreateTabControlWidget(c, client, owner);
        break;
    case ControlKind::ComboBox: {
        auto* cb = new QComboBox(client);
        cb->setEditable(false);
        cb->setFocusPolicy(c.style & CS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
        // CBN_SELCHANGE, for the user's choices only.
        QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), cb, [owner, id](int) { owner->SendCommand(id, 1); });
        w = cb;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* pb = new QProgressBar(client);
        pb->setTextVisible(false);
        pb->setRange(0, 100);
        pb->setValue(0);
        w = pb;
        break;
    }
    }
    if (!w)
        return nullptr;
    w->setProperty("ctrlId", id);
    w->setObjectName(QString("ctrl%1").arg(id));
    w->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx), DluToPixelsY(c.cy));
    // A check box or radio button whose text is wider than its place takes
    // a narrower face of the same font rather than losing its last letters.
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
        for (int stretch : {QFont::SemiCondensed, QFont::Condensed, QFont::ExtraCondensed}) {
            if (ButtonTextWidth(static_cast<QAbstractButton*>(w)) <= w->width())
                break;
            QFont narrow = w->font();
            narrow.setStretch(stretch);
            w->setFont(narrow);
        }
    }
    // An icon control takes the size of its icon, whatever the template says.
    if (c.kind == ControlKind::Icon)
        w->resize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    w->setEnabled(!(c.style & CS_DISABLED));
    if (c.kind == ControlKind::GroupBox)
        w->lower();
    w->setVisible(!(c.style & CS_HIDDEN));
    return w;
}

} // namespace plat
