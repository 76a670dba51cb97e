-- submit_feedback: product feedback from the application's feedback page.
-- Signed-in callers only; the row belongs to the caller. The client makes
-- the id and sends the same one again when it retries unchanged content, so
-- a repeat of an id the caller already stored is accepted and stores
-- nothing; an id of someone else's feedback is refused. More than ten
-- submissions within an hour are refused with a text containing "较频繁",
-- which the client shows as its own message.

create function public.submit_feedback(p_id uuid, p_category text, p_title text, p_details text,
                                       p_platform text, p_version text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_owner uuid;
  v_title text := app_private.trim_white(p_title);
  v_details text := app_private.trim_white(p_details);
begin
  if p_id is null then
    raise exception 'p_id is required' using errcode = '22023';
  end if;
  -- One submission at a time per caller, so that the hourly count holds.
  perform pg_advisory_xact_lock(hashtextextended('submit-feedback:' || v_uid::text, 0));
  select f.user_id into v_owner from public.product_feedback f where f.id = p_id;
  if found then
    if v_owner is distinct from v_uid then
      raise exception 'permission denied: this feedback belongs to another account' using errcode = '42501';
    end if;
    return;
  end if;
  if p_category is null or p_category not in ('问题反馈', '功能建议', '体验改进') then
    raise exception 'unknown feedback category' using errcode = '22023';
  end if;
  if v_title = '' or v_details = '' then
    raise exception 'title and details are required' using errcode = '22023';
  end if;
  if char_length(v_title) > 1600 or char_length(v_details) > 40000
     or char_length(coalesce(p_platform, '')) > 40 or char_length(coalesce(p_version, '')) > 100 then
    raise exception 'the feedback is too long' using errcode = '22001';
  end if;
  if (select count(*) from public.product_feedback f
       where f.user_id = v_uid and f.created_at > now() - interval '1 hour') >= 10 then
    raise exception '提交较频繁，请稍后再试 (too many submissions within an hour)' using errcode = 'P0001';
  end if;
  insert into public.product_feedback (id, user_id, category, title, details, platform, version)
  values (p_id, v_uid, p_category, v_title, v_details, coalesce(p_platform, ''), coalesce(p_version, ''));
end;
$$;
select app_private.signed_in_only('public.submit_feedback(uuid, text, text, text, text, text)');
