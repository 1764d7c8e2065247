#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// The planned post and the status-line vocabulary shared by the planner and the runner.
namespace scheduling {

// The colour of a status line. The interface maps it onto its theme: Primary while work runs,
// Green for success, Orange for refusals and partial results, Red for errors.
enum class StatusKind { Primary, Green, Orange, Red };

// One text for the page panel's status line, with its colour.
struct StatusLine {
    QString text;
    StatusKind kind = StatusKind::Primary;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// What the user should know before an item goes out: a check found that Facebook would refuse
// it, or that it may not be what the user meant. The confirmation shows the text in orange under
// the item and leaves the item unticked, so it goes out only if the user ticks it; an offer adds
// a button that changes how the item goes out (and then clears the caution).
struct Caution {
    enum class Offer {
        None,
        PostAsVideo, // "Post as a video instead": to the videos endpoint rather than as a reel
    };
    QString text; // in words, one line: "2:14 long: reels take 3 to 90 seconds"
    Offer offer = Offer::None;
    friend bool operator==(const Caution&, const Caution&) = default;
};

// The button text of an offer; empty for none.
QString offer_text(Caution::Offer offer);

// One planned post. `scheduled_time` is the wall time in the Page's zone carried with the UTC
// offset in force for it (Qt::OffsetFromUTC), so it names both what the user sees and an instant.
struct BatchItem {
    QString filename; // inside the Page's folder, no folder part
    QString caption;  // may be empty
    QDateTime scheduled_time;
    // Set by checks once the plan is shown; none until then.
    std::optional<Caution> caution = std::nullopt;
    // A video posted to the videos endpoint although the Page's mode makes videos reels.
    bool as_video = false;
};

// The confirmation's lines about checks: items left unticked because of their cautions ("2 posts
// are left unticked for the reasons in orange.") and checks still under way ("Checking 3
// posts…"); empty text for none.
QString cautioned_text(qsizetype unticked);
QString checking_text(qsizetype pending);

// The scheduled time as ISO 8601 text with its offset, as the post log stores it:
// "2024-03-10T02:30:00-05:00". A zero offset is written "+00:00", never "Z".
QString iso_time(const BatchItem& item);

// The scheduled instant in whole seconds since the Unix epoch (any fraction dropped), as the
// upload sends it.
qint64 unix_timestamp(const BatchItem& item);

} // namespace scheduling
