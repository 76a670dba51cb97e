-- A review version's link is valid for 30 days from the moment the version
-- is published, yet its expiry was set when the version was begun (the
-- first step of "review-publish"). A publish interrupted between its steps
-- and continued later ("继续发布") therefore came out with a shorter
-- validity, and one continued more than 30 days later came out already
-- expired: the application said "已发布，可分享链接给客户" while the card
-- read "链接已过期", and the link, which cannot be switched on again once
-- expired, never opened.
--
-- The expiry now counts from the moment the version becomes ready (unless
-- the same update sets an expiry of its own). A version that is ready keeps
-- its expiry as it is.

create function app_private.review_valid_from_publication() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.ready and not old.ready and new.expires_at is not distinct from old.expires_at then
    new.expires_at := now() + interval '30 days';
  end if;
  return new;
end;
$$;
revoke execute on function app_private.review_valid_from_publication() from public;

create trigger project_reviews_valid_from_publication before update of ready on public.project_reviews
  for each row execute function app_private.review_valid_from_publication();
