-- Two managers answering one client-review feedback item at once: the one
-- who answered from an older view wrote over the other's reply (and handled
-- state) without either of them knowing.
--
-- resolve_review_feedback takes what the caller's screen showed of the item
-- (p_expected_reply, p_expected_resolved, both optional). When given, the
-- answer is written only if the item still holds them; otherwise it is
-- refused with "feedback was answered meanwhile" (P0001) and nothing
-- changes. The item's row is locked for the check and the write, so two
-- answers sent from the same view cannot both pass. Callers that send
-- neither write as before.
--
-- Phrase: "feedback was answered meanwhile".

drop function public.resolve_review_feedback(uuid, text, boolean);

create function public.resolve_review_feedback(
  p_feedback_id uuid, p_reply text, p_resolved boolean,
  p_expected_reply text default null, p_expected_resolved boolean default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_review uuid;
  v_kind text;
  v_reply text;
  v_resolved boolean;
begin
  select f.review_id into v_review from public.project_review_feedback f where f.id = p_feedback_id;
  perform app_private.review_project(v_review);
  if p_resolved is null then
    raise exception 'p_resolved is required' using errcode = '22023';
  end if;
  select f.kind, f.reply, f.resolved into v_kind, v_reply, v_resolved
    from public.project_review_feedback f where f.id = p_feedback_id for update;
  if not found then
    -- Deleted with its version meanwhile: refused like an unknown id.
    perform app_private.review_project(null);
  end if;
  if v_kind = 'approved' then
    raise exception 'an approval takes no reply' using errcode = '22023';
  end if;
  if char_length(coalesce(p_reply, '')) > 20000 then
    raise exception 'the reply is too long (at most 2000 characters)' using errcode = '22001';
  end if;
  if (p_expected_reply is not null and p_expected_reply is distinct from v_reply)
     or (p_expected_resolved is not null and p_expected_resolved is distinct from v_resolved) then
    raise exception 'feedback was answered meanwhile' using errcode = 'P0001',
      hint = 'Refresh the feedback and answer again.';
  end if;
  update public.project_review_feedback f
     set reply = coalesce(p_reply, ''),
         resolved = p_resolved,
         resolved_by = case when p_resolved then auth.uid() end,
         resolved_at = case when p_resolved then now() end
   where f.id = p_feedback_id;
end;
$$;
select app_private.signed_in_only('public.resolve_review_feedback(uuid, text, boolean, text, boolean)');
