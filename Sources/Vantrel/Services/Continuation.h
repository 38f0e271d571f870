// The one way slow work comes back: a continuation runs on the main thread, and only while its object lives.
// Qt 6.4's `future.then(context, f)` looks at the context on the worker that finished, so an object destroyed
// meanwhile on the main thread is reached through a dangling or null pointer. Here the worker only posts to
// an object that is never destroyed, and the context is looked at on the main thread, where it is destroyed.
#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantrel {

namespace continuation {

// Lives on the main thread for the whole process: what is posted to it is never posted to a destroyed object.
QObject* relay();

template <class T, class F> auto call(F& f, QFuture<T>& done) {
    if constexpr (std::is_void_v<T>)
        return f();
    else if constexpr (std::is_copy_constructible_v<T>)
        return f(done.result());
    else
        return f(done.takeResult());
}

template <class T, class F> using Result = decltype(call<T>(std::declval<F&>(), std::declval<QFuture<T>&>()));

} // namespace continuation

// `future.then(context, f)`, except that `f` never runs once `context` is gone: the returned future then ends
// cancelled. Runs at once when the future has already finished on the main thread, as Qt's does; `context`
// must live on the main thread. A cancelled or failed future skips `f` and passes its state on.
template <class T, class F> auto continueOn(QFuture<T> future, QObject* context, F&& f) {
    using R = continuation::Result<T, std::decay_t<F>>;
    QObject* relay = continuation::relay();
    Q_ASSERT(context && context->thread() == relay->thread());
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> result = promise->future();
    promise->start();
    auto finish = [guard = QPointer<QObject>(context), promise,
                   f = std::forward<F>(f)](QFuture<T> done) mutable {
        if (!guard) {
            promise->future().cancel();
            promise->finish();
            return;
        }
        try {
            done.waitForFinished(); // rethrows the worker's exception
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        if (done.isCanceled()) {
            promise->future().cancel();
            promise->finish();
            return;
        }
        try {
            if constexpr (std::is_void_v<R>)
                continuation::call<T>(f, done);
            else
                promise->addResult(continuation::call<T>(f, done));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    future.then(QtFuture::Launch::Sync, [relay, finish = std::move(finish)](QFuture<T> done) mutable {
        if (QThread::currentThread() == relay->thread())
            finish(std::move(done));
        else
            QMetaObject::invokeMethod(
                relay, [finish = std::move(finish), done]() mutable { finish(done); }, Qt::QueuedConnection);
    });
    return result;
}

} // namespace vantrel
