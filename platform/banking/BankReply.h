#pragma once
// The bank's answer to one executed segment (or to the opening or end of a dialog).

#include <memory>
#include <vector>

class ISegment;

struct TransactionEntry
{
    std::shared_ptr<ISegment> request;
    std::vector<std::shared_ptr<ISegment>> replySegments;
    std::shared_ptr<ISegment> feedback;  // HIRMS of the entry; may be empty
};

/// A signature travels as two segments (head and closing); either may be empty.
struct SignatureSegments
{
    std::shared_ptr<ISegment> head;
    std::shared_ptr<ISegment> closing;
};

class IReply
{
public:
    virtual ~IReply() = default;
    /// The message's feedback segment (HIRMG); may be empty.
    virtual std::shared_ptr<ISegment> feedbackSegment() const = 0;
    virtual std::vector<SignatureSegments> signatures() const = 0;
    virtual std::vector<TransactionEntry> transactions() const = 0;
    /// Every segment of the message, in order.
    virtual std::vector<std::shared_ptr<ISegment>> segments() const = 0;
};

struct Reply : IReply
{
    std::shared_ptr<ISegment> feedback;
    std::vector<SignatureSegments> signatureList;
    std::vector<TransactionEntry> transactionList;
    std::vector<std::shared_ptr<ISegment>> segmentList;

    std::shared_ptr<ISegment> feedbackSegment() const override { return feedback; }
    std::vector<SignatureSegments> signatures() const override { return signatureList; }
    std::vector<TransactionEntry> transactions() const override { return transactionList; }
    std::vector<std::shared_ptr<ISegment>> segments() const override { return segmentList; }
};
