-- Feedback from a review page that the browser sent twice was stored twice:
-- a send button pressed twice (the page works without script, which would
-- otherwise stop the second press), or a post sent again after its answer
-- was lost on the way (the browser offers to send the form again), each
-- gave a second item in the version, counted twice as open or as an
-- approval, and against the sender's hourly limit.
--
-- Every feedback form of the page carries an id of its own (p_post_id).
-- The first post of an id stores the item; a repeat of it for the same
-- version with the same content stores nothing and answers the item it
-- stored, whoever sends it (a post of the id with other content is stored
-- as an item of its own). Posts without an id (pages rendered before) are
-- stored as before.
--
-- Feedback sent while a manager deleted the version or switched its link
-- off had found the link open just before, then either failed on the
-- version gone (the client read a server failure, "500", instead of the
-- link no longer being available) or was stored after the link was
-- switched off. A post now holds the version's row while it checks and
-- writes: it waits for such a change and is then refused as a link that
-- opens nothing (RW001).
--
-- Otherwise as in 0350.

alter table app_private.review_feedback_senders add column post_id uuid;
create unique index review_feedback_senders_post_idx
  on app_private.review_feedback_senders (review_id, post_id) where post_id is not null;

create function app_private.web_review_feedback(p_token text, p_sender text, p_shot_id uuid, p_kind text,
                                                p_author text, p_body text, p_post_id uuid) returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_review uuid;
  v_author text := app_private.trim_white(p_author);
  v_body text := app_private.trim_white(p_body);
  v_sender text;
  v_id uuid;
  v_post uuid := p_post_id;
begin
  -- The version is held while its feedback is written: a deletion or a
  -- switch-off under way is waited for, and the link then opens nothing.
  select r.id into v_review from public.project_reviews r
   where p_token is not null and r.token = p_token and r.ready and r.enabled and r.expires_at > now()
     for share;
  if v_review is null then
    raise exception 'this review link is not available' using errcode = 'RW001';
  end if;
  -- A form sent again: what its first post stored. A post of that form
  -- with other content (a form brought back and changed) is one of its own.
  if p_post_id is not null then
    perform pg_advisory_xact_lock(hashtextextended('web-review-post:' || p_post_id::text, 0));
    select f.id into v_id
      from app_private.review_feedback_senders x
      join public.project_review_feedback f on f.id = x.feedback_id
     where x.review_id = v_review and x.post_id = p_post_id;
    if v_id is not null then
      if exists (select 1 from public.project_review_feedback f
                  where f.id = v_id and f.kind = p_kind and f.shot_id is not distinct from p_shot_id
                    and f.author_name = v_author and f.body = v_body) then
        return v_id;
      end if;
      v_post := null;
    end if;
  end if;
  if p_kind is null or p_kind not in ('comment', 'approved') then
    raise exception 'unknown feedback kind' using errcode = '22023';
  end if;
  if v_author = '' then
    raise exception 'a name is required' using errcode = '22023';
  end if;
  if p_kind = 'comment' and v_body = '' then
    raise exception 'the feedback text is required' using errcode = '22023';
  end if;
  if char_length(v_author) > 60 or char_length(v_body) > 2000 then
    raise exception 'the name or the text is too long' using errcode = '22001';
  end if;
  if p_kind = 'approved' and p_shot_id is not null then
    raise exception 'an approval is for the whole version' using errcode = '22023';
  end if;
  if p_shot_id is not null
     and not exists (select 1 from public.project_review_shots s where s.id = p_shot_id and s.review_id = v_review) then
    raise exception 'no such shot in this version' using errcode = '22023';
  end if;
  v_sender := encode(sha256(convert_to(v_review::text || '/' || coalesce(p_sender, ''), 'UTF8')), 'hex');
  -- One submission at a time per sender and version, so that the count holds.
  perform pg_advisory_xact_lock(hashtextextended('web-review-feedback:' || v_sender, 0));
  if (select count(*) from app_private.review_feedback_senders x
       where x.review_id = v_review and x.sender = v_sender and x.created_at > now() - interval '1 hour') >= 30 then
    raise exception 'too many submissions within an hour' using errcode = 'RW002';
  end if;
  insert into public.project_review_feedback (review_id, shot_id, author_name, kind, body)
  values (v_review, p_shot_id, v_author, p_kind, v_body)
  returning id into v_id;
  insert into app_private.review_feedback_senders (feedback_id, review_id, sender, post_id)
  values (v_id, v_review, v_sender, v_post);
  return v_id;
end;
$$;

-- The form of 0350, without an id.
create or replace function app_private.web_review_feedback(p_token text, p_sender text, p_shot_id uuid, p_kind text,
                                                           p_author text, p_body text) returns uuid
language sql volatile security definer set search_path = '' as $$
  select app_private.web_review_feedback(p_token, p_sender, p_shot_id, p_kind, p_author, p_body, null::uuid)
$$;

revoke execute on function app_private.web_review_feedback(text, text, uuid, text, text, text, uuid)
  from public, anon, authenticated;
grant execute on function app_private.web_review_feedback(text, text, uuid, text, text, text, uuid) to service_role;
